-- The history database of one map: the template every map's database is copied from.
-- Times are text in the form "2026-12-18, 13:10:25", so ordering by them is chronological.
-- Column order matters: some writers insert without a column list.
-- Text columns have TEXT affinity (VARCHAR), so values such as '0012' or '1.5000' stay
-- exactly as written.

-- One row per status change of a device or service.
CREATE TABLE eventdata (
    device_id INTEGER,
    sevice VARCHAR(255),
    event_des VARCHAR(255),
    event_time VARCHAR(255)
);

-- One row per device placed on the map.
CREATE TABLE datasrc (
    device_id INTEGER,
    device_name VARCHAR(255)
);

-- One row per device poll; rtt is "-1.0000" when the device was down.
CREATE TABLE performdata (
    device_id INTEGER,
    rtt VARCHAR(255),
    poll_time VARCHAR(255)
);

-- One row per SNMP object reading.
CREATE TABLE snmpdata (
    device_id INTEGER,
    snmpvalue TEXT,
    poll_time VARCHAR(255),
    objname VARCHAR(500),
    result INTEGER,
    datatype INTEGER
);

-- The saved time and value range of one graph.
CREATE TABLE persettings (
    s_date VARCHAR(255),
    e_date VARCHAR(255),
    itemname VARCHAR(255),
    device_id INTEGER,
    fmin DOUBLE,
    fmax DOUBLE,
    autom INTEGER
);

-- The graphs load one device's rows of a time range; the event lists one device's events.
-- The graphs' indexes also hold the values they read, so a series is read from the index
-- alone, in time order, without a look-up in the table per row.
CREATE INDEX performdata_device_time ON performdata (device_id, poll_time, rtt);
CREATE INDEX snmpdata_device_object_time
    ON snmpdata (device_id, objname, poll_time, snmpvalue, result, datatype);
CREATE INDEX eventdata_device_time ON eventdata (device_id, event_time);
