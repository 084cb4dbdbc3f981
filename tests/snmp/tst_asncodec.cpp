/*
 * Pins the octets that the codec writes and reads for SNMP messages, from a single length field up
 * to whole messages. Input comes either from a PDU filled through CreatePdu and AddVariable or
 * from hand-written hex, and results are compared octet for octet. Most codec routines take a room
 * or length by reference: it goes in as capacity and comes back as what is left or what was used,
 * so the tests set it before a call and check it afterwards. Failure shows as a null pointer, 0 or
 * -1 depending on the routine, with a text kept in the codec object. Tests with many inputs get
 * them as rows from a slot of the same name ending in _data.
 */
#include "snmp/AsnCodec.h"
#include "snmp/SnmpPdu.h"

#include <QTest>

#include <climits>
#include <cstring>

namespace {

// Borrows the array's storage without copying, so the pointer is good just as long as the array
// lives and is not changed. A temporary such as U(Hex("07FF80")) lasts until the end of the
// statement that makes the call.
const unsigned char *U(const QByteArray &bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

// Copies n octets by count rather than up to a terminator, so zero octets inside a message take
// part in the comparison.
QByteArray Bytes(const unsigned char *p, int n)
{
    return QByteArray(reinterpret_cast<const char *>(p), n);
}

// Turns hex text into octets. Adjacent string literals are joined before the call, which lets a
// message be written one element per line.
QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Calls to BuildMessage pass its length as a literal 6, so a different community here means
// changing those calls and the hex 04067075626C6963 too.
const QByteArray kPublic("public");

// A GetResponse for the request of the 45-octet example: request id 01 02 03 04, community
// public, and the given variable-binding list content.
QByteArray Response(const QByteArray &bindings, int nErrorStatus = 0, int nErrorIndex = 0)
{
    // Puts a tag and the shortest possible length in front of the content. 12 octets get the
    // length 0C, 200 octets get 81 C8 and 506 octets get 82 01 FA. Two length octets are the most
    // it writes, so content has to stay below 65536 octets.
    auto tlv = [](unsigned char tag, const QByteArray &content) {
        QByteArray out(1, char(tag));
        // From 128 on, the top bit of a single length octet would be set, and that bit marks the
        // long form.
        if (content.size() < 128) {
            out += char(content.size());
        } else if (content.size() < 256) {
            // 0x81 says that one length octet follows, 0x82 below says two, high octet first.
            out += char(0x81);
            out += char(content.size());
        } else {
            out += char(0x82);
            out += char(content.size() >> 8);
            out += char(content.size() & 0xFF);
        }
        return out + content;
    };
    // Status and index are written as INTEGERs of one octet, so they keep their value only from 0
    // to 127. The binding list gets its header here because its length must be known before the
    // PDU is wrapped.
    const QByteArray pdu = Hex("020401020304") + Hex("0201") + char(nErrorStatus) + Hex("0201") +
                           char(nErrorIndex) + tlv(0x30, bindings);
    // Wrapping goes from the inside out: each length counts the finished content below it. 0xA2 is
    // the tag of a response PDU, and 020100 in front is version 0.
    return tlv(0x30, Hex("020100") + tlv(0x04, kPublic) + tlv(0xA2, pdu));
}

} // namespace

// Qt Test finds the private slots by name through the meta-object. A slot ending in _data runs
// first and fills the rows, then the slot without that ending runs once per row, so the two names
// must stay in step.
class tst_AsnCodec : public QObject
{
    Q_OBJECT
private slots:
    void getRequestMessage();
    void longMessageLengths();
    void buildMessageOverflow();
    void buildLength_data();
    void buildLength();
    void parseLength_data();
    void parseLength();
    void parseHeader_data();
    void parseHeader();
    void buildNumbers_data();
    void buildNumbers();
    void parseNumbers_data();
    void parseNumbers();
    void strings();
    void oidText_data();
    void oidText();
    void oidTextRefused_data();
    void oidTextRefused();
    void parseObjId_data();
    void parseObjId();
    void oidTextIsCutToFit();
    void buildVarOpFailures();
    void parseVarOpFailures();
    void realAgentReplies_data();
    void realAgentReplies();
    void responseValues();
    void badTypeIsNotFatal();
    void replyAppendsBindings();
    void tooManyBindings();
    void trapPdu();
    void trapRoundTrip();
    void parseMessageFailures_data();
    void parseMessageFailures();
    void addVariable();
    void bindingSizesRoundTrip_data();
    void bindingSizesRoundTrip();
};

// Pins a complete GET request of 45 octets, the example that Response and the overflow test build
// on.
void tst_AsnCodec::getRequestMessage()
{
    CAsnCodec codec;
    auto pdu = codec.CreatePdu(SNMP_MSG_GET);
    // CreatePdu hands out an id of its own. A fixed one that fills four octets makes the expected
    // message predictable.
    pdu->m_nRequestId = 0x01020304;
    const char oid[] = "1.3.6.1.2.1.1.5.0";
    // sizeof counts the terminator of the array, and a zero octet inside the given length makes
    // the identifier invalid, hence the minus one.
    QCOMPARE(codec.AddVariable(pdu.get(), ASN_NULL, oid, int(sizeof oid - 1)), 1);
    unsigned char buffer[SNMP_MAX_MESSAGE];
    // In: the room in the buffer. Out: the length of the finished message.
    int nLength = sizeof buffer;
    QCOMPARE(codec.BuildMessage(pdu.get(), buffer, nLength, 0, U(kPublic), 6), 0);
    // The lengths add up from the inside: name 10 and NULL 2 make the binding 12, its four-octet
    // header makes the list 16, ids and status 12 plus the list 18 make the PDU 30, and version 3,
    // community 8 and PDU 32 make 43.
    QCOMPARE(Bytes(buffer, nLength),
             Hex("302B"                 // message, 43 octets
                 "020100"               // version 0
                 "04067075626C6963"     // community public
                 "A01E"                 // GetRequest-PDU
                 "020401020304"         // request id
                 "020100020100"         // error status, error index
                 "3010"                 // binding list
                 "3082000C"             // binding, always a four-octet header
                 "06082B06010201010500" // 1.3.6.1.2.1.1.5.0
                 "0500"));              // NULL
}

// A set of a 300-octet string: the binding, the list, the PDU and the message all need
// three-octet lengths.
void tst_AsnCodec::longMessageLengths()
{
    CAsnCodec codec;
    auto pdu = codec.CreatePdu(SNMP_MSG_SET);
    pdu->m_nRequestId = 7;
    // 300 is above 255, so its length takes the form 82 01 2C, and the elements around it must
    // then be that long as well.
    const QByteArray value(300, 'x');
    const char oid[] = "1.3.6.1.2.1.1.6.0";
    QCOMPARE(codec.AddVariable(pdu.get(), ASN_OCTET_STR, oid, int(sizeof oid - 1), 0, U(value),
                               value.size()),
             1);
    unsigned char buffer[SNMP_MAX_MESSAGE];
    int nLength = sizeof buffer;
    QCOMPARE(codec.BuildMessage(pdu.get(), buffer, nLength, 0, U(kPublic), 6), 0);
    // The expected message is put together from the value outwards, so a wrong length shows at the
    // level where it arises. Binding: 10 + 4 + 300 = 314. List: 4 + 314 = 318. PDU: 9 + 4 + 318 =
    // 331. Message: 3 + 8 + 4 + 331 = 346.
    const QByteArray message = Bytes(buffer, nLength);
    // clang-format off
    const QByteArray binding = Hex("3082013A"                 // 314 octets
                                   "06082B06010201010600"     // name, 10 octets
                                   "0482012C") + value;       // 300 octets of value
    const QByteArray list = Hex("3082013E") + binding;        // 318 octets
    const QByteArray body = Hex("A382014B" "020107" "020100" "020100") + list; // 331
    QCOMPARE(message, Hex("3082015A" "020100" "04067075626C6963") + body);        // 346
    // clang-format on

    CSnmpPdu reply;
    unsigned char community[SNMP_MAX_COMMUNITY];
    int nCommunity = sizeof community;
    // The same codec reads its own message back. The parser takes a SET here, so decoding is not
    // limited to responses.
    QCOMPARE(codec.ParseMessage(&reply, buffer, nLength, community, nCommunity), 0);
    QCOMPARE(reply.m_nCommand, int(SNMP_MSG_SET));
    QCOMPARE(reply.m_nBindingCount, 1);
    QCOMPARE(Bytes(reply.LastBinding()->Octets(), reply.LastBinding()->m_nValueLen), value);
}

// Checks that a message too large for its buffer is refused as a whole and that the length passed
// in survives the refusal.
void tst_AsnCodec::buildMessageOverflow()
{
    CAsnCodec codec;
    auto pdu = codec.CreatePdu(SNMP_MSG_SET);
    const char oid[] = "1.3.6.1.2.1.1.6.0";
    // Headers, version, community, ids and name around a value of this size take about 50 octets,
    // more than the 40 left for them. AddVariable still accepts the value; the limit shows up in
    // BuildMessage.
    const QByteArray value(SNMP_MAX_MESSAGE - 40, 'x');
    QCOMPARE(codec.AddVariable(pdu.get(), ASN_OCTET_STR, oid, int(sizeof oid - 1), 0, U(value),
                               value.size()),
             1);
    unsigned char buffer[SNMP_MAX_MESSAGE];
    int nLength = sizeof buffer;
    QCOMPARE(codec.BuildMessage(pdu.get(), buffer, nLength, 0, U(kPublic), 6), -1);
    // The length is kept on failure, so a caller must go by the return value and not by this
    // variable.
    QCOMPARE(nLength, int(sizeof buffer));

    // The 45-octet request does not fit 44 octets, and nothing is written past them.
    auto get = codec.CreatePdu(SNMP_MSG_GET);
    get->m_nRequestId = 0x01020304;
    QCOMPARE(codec.AddVariable(get.get(), ASN_NULL, "1.3.6.1.2.1.1.5.0", 17), 1);
    // The fill pattern makes a write past the stated room visible, although the real array is
    // larger.
    std::memset(buffer, 0xEE, sizeof buffer);
    nLength = 44;
    QCOMPARE(codec.BuildMessage(get.get(), buffer, nLength, 0, U(kPublic), 6), -1);
    QCOMPARE(buffer[44], 0xEE);
    // Exactly 45 octets of room is enough: the room check must not ask for a spare octet.
    nLength = 45;
    QCOMPARE(codec.BuildMessage(get.get(), buffer, nLength, 0, U(kPublic), 6), 0);
    QCOMPARE(nLength, 45);
}

// The rows sit on both sides of the points where the encoding changes form: 127 to 128, 255 to 256
// and 65535 to 65536.
void tst_AsnCodec::buildLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("room");
    QTest::addColumn<QByteArray>("expected"); // empty: refused with "build_length"
    QTest::newRow("0") << 0 << 4 << Hex("00");
    QTest::newRow("127 short form") << 127 << 4 << Hex("7F");
    QTest::newRow("128 long form") << 128 << 4 << Hex("8180");
    QTest::newRow("255") << 255 << 4 << Hex("81FF");
    QTest::newRow("256 two octets") << 256 << 4 << Hex("820100");
    QTest::newRow("65535") << 65535 << 4 << Hex("82FFFF");
    // 65536 would need three length octets, and the writer stops at two.
    QTest::newRow("65536 not writable") << 65536 << 4 << QByteArray();
    QTest::newRow("negative") << -1 << 4 << QByteArray();
    // 128 takes two octets. With room for one, the refusal has to come before the 81 is written,
    // which the test checks in the first octet.
    QTest::newRow("no room for 81 80") << 128 << 1 << QByteArray();
    QTest::newRow("no room at all") << 5 << 0 << QByteArray();
}

// On success the returned pointer is one past the last octet written and the room shrinks by the
// same count, so calls can be chained.
void tst_AsnCodec::buildLength()
{
    QFETCH(int, length);
    QFETCH(int, room);
    QFETCH(QByteArray, expected);
    CAsnCodec codec;
    unsigned char buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    int nRoom = room;
    unsigned char *pEnd = codec.BuildLength(buffer, nRoom, length);
    // An empty expected value doubles as the mark for a refused row, which works because a written
    // length has at least one octet.
    if (expected.isEmpty()) {
        QVERIFY(!pEnd);
        QCOMPARE(codec.GetLastErrorText(), "build_length");
        // A refused length leaves the buffer as it was.
        QCOMPARE(buffer[0], 0xEE);
        return;
    }
    QVERIFY(pEnd);
    QCOMPARE(Bytes(buffer, int(pEnd - buffer)), expected);
    QCOMPARE(nRoom, room - expected.size());
}

// The reader is wider than the writer: it takes up to four length octets and accepts lengths
// written longer than needed.
void tst_AsnCodec::parseLength_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("length"); // -1: refused
    QTest::newRow("short form 127") << Hex("7F") << 127;
    QTest::newRow("81 80") << Hex("8180") << 128;
    QTest::newRow("82 01 00") << Hex("820100") << 256;
    // Four length octets are allowed as long as the number fits an int. Here they say 256, which
    // two octets could also hold.
    QTest::newRow("84 00 00 01 00 four octets") << Hex("8400000100") << 256;
    QTest::newRow("85 five octets") << Hex("850000000100") << -1;
    // 80 stands for a length that is not known in advance, ended by a marker. The codec refuses
    // that form.
    QTest::newRow("80 indefinite") << Hex("80") << -1;
    // 0x80000000 is one more than an int can hold. Accepting it would give a negative length.
    QTest::newRow("84 over 2^31-1") << Hex("8480000000") << -1;
    // 82 announces two length octets and one is there.
    QTest::newRow("82 cut short") << Hex("8201") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

void tst_AsnCodec::parseLength()
{
    QFETCH(QByteArray, data);
    QFETCH(int, length);
    CAsnCodec codec;
    int nRoom = data.size();
    // No row expects -7, so a length that was not written cannot pass for a right one.
    int nLength = -7;
    const unsigned char *p = codec.ParseLength(U(data), nRoom, nLength);
    if (length < 0) {
        QVERIFY(!p);
        return;
    }
    // The content need not be present: 7F alone is accepted as 127 with no octets behind it.
    // Whether the content fits is checked in ParseHeader.
    QCOMPARE(p, U(data) + data.size());
    QCOMPARE(nLength, length);
    QCOMPARE(nRoom, 0);
}

// The rows cover the header check as a whole: tag form, length form, and whether the content fits
// the room.
void tst_AsnCodec::parseHeader_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("contentLength"); // -1: refused
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("sequence") << Hex("3003020100") << 3 << QByteArray();
    // The length 3 is written in two octets, longer than needed, and is still accepted.
    QTest::newRow("long length") << Hex("04820003616263") << 3 << QByteArray();
    // When the low five bits of the tag are all set, the tag number goes on in further octets. The
    // codec refuses such tags whatever the upper three bits are, so BF in the next row fails too.
    QTest::newRow("tag 1F") << Hex("1F0100") << -1 << QByteArray("can't process ID >= 30");
    QTest::newRow("tag BF") << Hex("BF0100") << -1 << QByteArray("can't process ID >= 30");
    // The length says four octets and one is left.
    QTest::newRow("content past room") << Hex("300402") << -1 << QByteArray("asn length too long");
    // The length is the largest int. A check that added the header size to it would overflow, so
    // this row guards the way the comparison is done.
    QTest::newRow("huge length") << Hex("30847FFFFFFF00") << -1
                                 << QByteArray("asn length too long");
    QTest::newRow("indefinite") << Hex("308000") << -1 << QByteArray("bad length");
    // Without any octets the failure is reported as a length that is too long, not as a bad
    // length.
    QTest::newRow("empty") << QByteArray() << -1 << QByteArray("asn length too long");
}

void tst_AsnCodec::parseHeader()
{
    QFETCH(QByteArray, data);
    QFETCH(int, contentLength);
    QFETCH(QByteArray, error);
    CAsnCodec codec;
    int nRoom = data.size();
    unsigned char nTag = 0;
    const unsigned char *p = codec.ParseHeader(U(data), nRoom, nTag);
    if (contentLength < 0) {
        QVERIFY(!p);
        QCOMPARE(QByteArray(codec.GetLastErrorText()), error);
        return;
    }
    QVERIFY(p);
    QCOMPARE(nTag, (unsigned char)data.at(0));
    // The accepted rows end with their content, so the octets left and the content length are the
    // same number, and the next line finds the end of the data by adding it.
    QCOMPARE(nRoom, contentLength);
    QCOMPARE(p + contentLength, U(data) + data.size());
}

// Values are kept in 64 bits for every tag and narrowed in the test. Negative numbers are
// sign-extended here and lose their upper half there.
void tst_AsnCodec::buildNumbers_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<qulonglong>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("INTEGER 0") << 0x02 << 0ull << Hex("020100");
    QTest::newRow("INTEGER -1") << 0x02 << qulonglong(-1) << Hex("0201FF");
    QTest::newRow("INTEGER 127") << 0x02 << 127ull << Hex("02017F");
    // 80 alone would read as -128, so a zero octet goes in front. The unsigned types below follow
    // the same rule, as in Counter 128.
    QTest::newRow("INTEGER 128") << 0x02 << 128ull << Hex("02020080");
    QTest::newRow("INTEGER 255") << 0x02 << 255ull << Hex("020200FF");
    // The most negative number of one octet needs no padding, while -129 below needs FF 7F because
    // 7F alone would be +127.
    QTest::newRow("INTEGER -128") << 0x02 << qulonglong(-128) << Hex("020180");
    QTest::newRow("INTEGER -129") << 0x02 << qulonglong(-129) << Hex("0202FF7F");
    QTest::newRow("INTEGER max") << 0x02 << qulonglong(INT_MAX) << Hex("02047FFFFFFF");
    QTest::newRow("INTEGER min") << 0x02 << qulonglong(INT_MIN) << Hex("020480000000");
    QTest::newRow("Counter 0") << 0x41 << 0ull << Hex("410100");
    QTest::newRow("Counter 127") << 0x41 << 127ull << Hex("41017F");
    QTest::newRow("Counter 128") << 0x41 << 128ull << Hex("41020080");
    // The leading octet is 01 with its top bit clear, so three octets are enough.
    QTest::newRow("Gauge 65536") << 0x42 << 65536ull << Hex("4203010000");
    // A full 32-bit value needs five octets, one more than its size in memory. A buffer sized by
    // the type would be too small.
    QTest::newRow("Counter 0xFFFFFFFF") << 0x41 << 0xFFFFFFFFull << Hex("410500FFFFFFFF");
    QTest::newRow("Counter64 0") << 0x46 << 0ull << Hex("460100");
    QTest::newRow("Counter64 0xFFFFFFFF") << 0x46 << 0xFFFFFFFFull << Hex("460500FFFFFFFF");
    QTest::newRow("Counter64 2^32") << 0x46 << 0x100000000ull << Hex("46050100000000");
    // The longest number: eight octets of value and a leading zero, eleven with tag and length.
    QTest::newRow("Counter64 max") << 0x46 << ~0ull << Hex("460900FFFFFFFFFFFFFFFF");
}

// Runs a row three times: with ample room, with one octet too few, and with the wrong width.
void tst_AsnCodec::buildNumbers()
{
    QFETCH(int, tag);
    QFETCH(qulonglong, value);
    QFETCH(QByteArray, expected);
    CAsnCodec codec;
    unsigned char buffer[16];
    // The width is the size of the value in memory, not the number of octets written: 8 for a
    // Counter64, 4 for the others.
    const int nWidth = tag == ASN_COUNTER64 ? 8 : 4;
    // Picks the routine by tag and passes the room by reference, so the caller sees how the
    // routine changed it. The width is a parameter so that a wrong one can be tried.
    auto build = [&](int &nRoom, int width) -> unsigned char * {
        if (tag == ASN_INTEGER)
            return codec.BuildInt(buffer, nRoom, tag, int32_t(uint32_t(value)), width);
        // A 64-bit value travels as two 32-bit halves, the high one first.
        if (tag == ASN_COUNTER64)
            return codec.BuildUnsignedInt64(buffer, nRoom, tag, uint32_t(value >> 32),
                                            uint32_t(value), width);
        return codec.BuildUnsignedInt(buffer, nRoom, tag, uint32_t(value), width);
    };
    int nRoom = sizeof buffer;
    unsigned char *p = build(nRoom, nWidth);
    QVERIFY(p);
    QCOMPARE(Bytes(buffer, int(p - buffer)), expected);
    QCOMPARE(nRoom, int(sizeof buffer) - expected.size());

    // One octet less room, or a wrong width, fails and keeps the room.
    nRoom = expected.size() - 1;
    QVERIFY(!build(nRoom, nWidth));
    QCOMPARE(nRoom, expected.size() - 1);
    nRoom = sizeof buffer;
    // 12 - nWidth swaps the two widths: 4 becomes 8 and 8 becomes 4.
    QVERIFY(!build(nRoom, 12 - nWidth));
}

// Each row: the routine, the encoded element, the width asked for, and the value read or the
// failure text.
void tst_AsnCodec::parseNumbers_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("width");
    QTest::addColumn<qulonglong>("value");
    QTest::addColumn<QByteArray>("error");
    const QString i = "int", u = "uint", u64 = "uint64", s64 = "int64";
    // The expected value is the 32-bit pattern 0xFFFFFFFF and not a 64-bit -1, because the test
    // widens the result without its sign.
    QTest::newRow("INTEGER -1") << i << Hex("0201FF") << 4 << qulonglong(uint32_t(-1))
                                << QByteArray();
    QTest::newRow("INTEGER 128") << i << Hex("02020080") << 4 << 128ull << QByteArray();
    QTest::newRow("INTEGER min") << i << Hex("020480000000") << 4 << 0x80000000ull << QByteArray();
    // An INTEGER without content octets is accepted and read as 0.
    QTest::newRow("INTEGER empty is 0") << i << Hex("0200") << 4 << 0ull << QByteArray();
    // The limit is the number of octets, not the value: five octets holding 1 are refused.
    QTest::newRow("INTEGER 5 octets")
        << i << Hex("02050000000001") << 4 << 0ull << QByteArray("integer too big");
    QTest::newRow("INTEGER cut short")
        << i << Hex("020200") << 4 << 0ull << QByteArray("overflow of message");
    QTest::newRow("INTEGER indefinite")
        << i << Hex("028000") << 4 << 0ull << QByteArray("bad length");
    QTest::newRow("INTEGER width 8")
        << i << Hex("020100") << 8 << 0ull << QByteArray("value not 32bit");
    // An unsigned number may have a fifth octet when that octet is 00, the form the writer makes
    // for values from 0x80000000 up.
    QTest::newRow("TimeTicks 5 octets 00")
        << u << Hex("430500FFFFFFFF") << 4 << 0xFFFFFFFFull << QByteArray();
    // The same length with 01 in front is a 33-bit number and is refused.
    QTest::newRow("TimeTicks 5 octets 01") << u << Hex("430501FFFFFFFF") << 4 << 0ull
                                           << QByteArray("I don't support such large integers");
    QTest::newRow("TimeTicks 100") << u << Hex("430164") << 4 << 100ull << QByteArray();
    QTest::newRow("TimeTicks width 8")
        << u << Hex("430164") << 8 << 0ull << QByteArray("value not a long");
    QTest::newRow("TimeTicks 85 length")
        << u << Hex("43850000000001FF") << 4 << 0ull << QByteArray("bad length");
    // 17 octets are the longest form taken: a leading 00 and sixteen more, of which the last eight
    // make the value.
    QTest::newRow("Counter 17 octets 00") << u64
                                          << Hex("411100"
                                                 "0000000000000000"
                                                 "0102030405060708")
                                          << 8 << 0x0102030405060708ull << QByteArray();
    QTest::newRow("Counter 17 octets 01")
        << u64
        << Hex("411101"
               "0000000000000000"
               "0102030405060708")
        << 8 << 0ull << QByteArray("I don't support such large integers");
    // With nine octets the first one is dropped even though it is FF, and no failure is reported.
    // The check for a leading 00 applies to the 17-octet form, as the row above shows.
    QTest::newRow("Counter 9 octets keep the last 8")
        << u64 << Hex("4109FF0102030405060708") << 8 << 0x0102030405060708ull << QByteArray();
    // 18 octets are refused even when they are all zero.
    QTest::newRow("Counter 18 octets") << u64 << (Hex("4112") + QByteArray(18, '\0')) << 8 << 0ull
                                       << QByteArray("I don't support such large integers");
    QTest::newRow("Counter past room")
        << u64 << Hex("4105000000") << 8 << 0ull << QByteArray("overflow of message");
    // The signed routine fills the upper octets from the sign of the first one, so a single FF
    // becomes 64 one bits.
    QTest::newRow("Counter64 -1") << s64 << Hex("4601FF") << 8 << ~0ull << QByteArray();
    // A leading 00 is taken off and the remaining eight octets are used as they are.
    QTest::newRow("Counter64 9 octets 00")
        << s64 << Hex("460900FFFFFFFFFFFFFFFF") << 8 << ~0ull << QByteArray();
    QTest::newRow("Counter64 9 octets 01") << s64 << Hex("460901FFFFFFFFFFFFFFFF") << 8 << 0ull
                                           << QByteArray("I don't support such large integers");
    QTest::newRow("Counter64 width 4")
        << s64 << Hex("4601FF") << 4 << 0ull << QByteArray("not right size");
}

// Sends a row to one of four routines and brings the results into one 64-bit form, so one set of
// checks serves them all.
void tst_AsnCodec::parseNumbers()
{
    QFETCH(QString, routine);
    QFETCH(QByteArray, data);
    QFETCH(int, width);
    QFETCH(qulonglong, value);
    QFETCH(QByteArray, error);
    CAsnCodec codec;
    int nRoom = data.size();
    unsigned char nTag = 0;
    const unsigned char *p = nullptr;
    qulonglong nRead = 0;
    if (routine == "int") {
        int32_t v = 0;
        p = codec.ParseInt(U(data), nRoom, nTag, v, width);
        // Going through uint32_t keeps the sign out of the upper half: -1 becomes 0xFFFFFFFF.
        nRead = uint32_t(v);
    } else if (routine == "uint") {
        uint32_t v = 0;
        p = codec.ParseUnsignedInt(U(data), nRoom, nTag, v, width);
        nRead = v;
    } else {
        uint32_t nHigh = 0, nLow = 0;
        // A routine name other than the first three ends up in ParseSignedInt64, so a misspelt row
        // would be tested there.
        p = routine == "uint64" ? codec.ParseUnsignedInt64(U(data), nRoom, nTag, nHigh, nLow, width)
                                : codec.ParseSignedInt64(U(data), nRoom, nTag, nHigh, nLow, width);
        // The cast must come before the shift, because shifting a 32-bit value by 32 is undefined.
        nRead = (qulonglong(nHigh) << 32) | nLow;
    }
    if (!error.isEmpty()) {
        QVERIFY(!p);
        QCOMPARE(QByteArray(codec.GetLastErrorText()), error);
        // A failed read keeps the room, so the caller's count still matches the position it read
        // from.
        QCOMPARE(nRoom, data.size());
        return;
    }
    QCOMPARE(p, U(data) + data.size());
    QCOMPARE(nRoom, 0);
    // The tag is handed back as found. The number routines are given no expected tag, so checking
    // it is up to the caller.
    QCOMPARE(nTag, (unsigned char)data.at(0));
    QCOMPARE(nRead, value);
}

// Covers string, null and bit string elements in both directions, with the room set anew where an
// earlier call has used it up.
void tst_AsnCodec::strings()
{
    CAsnCodec codec;
    unsigned char buffer[8];
    int nRoom = sizeof buffer;
    const QByteArray abc("abc");
    unsigned char *p = codec.BuildString(buffer, nRoom, ASN_OCTET_STR, U(abc), 3);
    QVERIFY(p);
    QCOMPARE(Bytes(buffer, int(p - buffer)), Hex("0403616263"));
    // The element needs five octets, two for tag and length and three for the text, so four must
    // fail.
    nRoom = 4;
    QVERIFY(!codec.BuildString(buffer, nRoom, ASN_OCTET_STR, U(abc), 3));
    nRoom = sizeof buffer;
    // BuildNull takes the tag as a parameter, which lets the same routine write the valueless
    // exception types. 82 is the tag here, not a length.
    p = codec.BuildNull(buffer, nRoom, SNMP_ENDOFMIBVIEW);
    QCOMPARE(Bytes(buffer, int(p - buffer)), Hex("8200"));

    // Bit string: the first octet counts the unused bits.
    nRoom = sizeof buffer;
    // The count 3 includes the leading octet. 07 says that seven bits of the last octet are
    // unused.
    p = codec.BuildBitString(buffer, nRoom, ASN_BIT_STR, U(Hex("07FF80")), 3);
    QCOMPARE(Bytes(buffer, int(p - buffer)), Hex("030307FF80"));
    // Eight unused bits would be a whole octet, so 07 is the highest count allowed. An empty
    // string lacks even the count.
    for (const QByteArray &bad : {Hex("08FF"), QByteArray()}) {
        nRoom = sizeof buffer;
        QVERIFY(!codec.BuildBitString(buffer, nRoom, ASN_BIT_STR, U(bad), bad.size()));
        QCOMPARE(codec.GetLastErrorText(), "Building invalid bitstring");
    }

    // Reading: the caller's buffer bounds the copy.
    const QByteArray element = Hex("0405") + QByteArray("hello");
    unsigned char out[5];
    // In: the capacity of the buffer. Out: the octets copied.
    int nCount = 4;
    unsigned char nTag = 0;
    nRoom = element.size();
    // Five octets do not fit four. The string is refused rather than cut.
    QVERIFY(!codec.ParseString(U(element), nRoom, nTag, out, nCount));
    QCOMPARE(codec.GetLastErrorText(), "I don't support such long strings");
    nCount = 5;
    // The room is not set again after the failed call. That this read ends with a room of 0 shows
    // that the failure left it at 7.
    QCOMPARE(codec.ParseString(U(element), nRoom, nTag, out, nCount), U(element) + 7);
    QCOMPARE(Bytes(out, nCount), QByteArray("hello"));
    QCOMPARE(nRoom, 0);
    // The length still says five, but with one octet less room the last one lies outside.
    nRoom = element.size() - 1;
    QVERIFY(!codec.ParseString(U(element), nRoom, nTag, out, nCount));
    QCOMPARE(codec.GetLastErrorText(), "overflow of message");
}

// The packed form keeps the first two arcs in an octet each and stores the rest in base 128. On
// the wire the first two are merged into 40 * first + second, so 1.3 becomes 43, which is 2B.
void tst_AsnCodec::oidText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("packed");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("sysName.0") << QByteArray("1.3.6.1.2.1.1.5.0") << Hex("010306010201010500")
                               << Hex("06082B06010201010500");
    // 2021 is 15 * 128 + 101. The first group gets the continuation bit, 0F | 80 = 8F, and the
    // last is 65.
    QTest::newRow("2021") << QByteArray("1.3.6.1.4.1.2021") << Hex("0103060104018F65")
                          << Hex("06072B060104018F65");
    // 16384 is 1 * 128 * 128, so the two lower groups are zero. They must still be written, as 80
    // and 00, or the number would shrink.
    QTest::newRow("16384 with zero groups")
        << QByteArray("1.3.6.1.4.1.16384") << Hex("010306010401818000")
        << Hex("06082B06010401818000");
    QTest::newRow("1.3 one content octet") << QByteArray("1.3") << Hex("0103") << Hex("06012B");
    QTest::newRow("nine-digit arc")
        << QByteArray("1.3.6.1.4.1.999999999") << Hex("01030601040183DCEB937F")
        << Hex("060A2B0601040183DCEB937F");
    // 40 * 2 + 7 = 87, which is 57.
    QTest::newRow("2.7") << QByteArray("2.7") << Hex("0207") << Hex("060157");
    QTest::newRow("one arc encodes as 0") << QByteArray("1") << Hex("01") << Hex("060100");
}

void tst_AsnCodec::oidText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, packed);
    QFETCH(QByteArray, encoded);
    CAsnCodec codec;
    unsigned char oid[SNMP_MAX_OID_LEN];
    int nOidLen = sizeof oid;
    // Returns 1 for success, unlike BuildMessage and ParseMessage, where 0 means success.
    QCOMPARE(codec.OidTextToPacked(text.constData(), text.size(), oid, nOidLen), 1);
    QCOMPARE(Bytes(oid, nOidLen), packed);

    unsigned char buffer[32];
    int nRoom = sizeof buffer;
    unsigned char *p = codec.BuildObjId(buffer, nRoom, ASN_OBJECT_ID, oid, nOidLen);
    QVERIFY(p);
    QCOMPARE(Bytes(buffer, int(p - buffer)), encoded);

    // A single arc is encoded as 0, which no longer tells what the arc was, so that row is checked
    // in one direction.
    if (nOidLen >= 2) { // back from the wire to the same packed form and text
        unsigned char back[SNMP_MAX_OID_LEN];
        int nBack = sizeof back;
        unsigned char nTag = 0;
        nRoom = encoded.size();
        QVERIFY(codec.ParseObjId(U(encoded), nRoom, nTag, back, nBack));
        QCOMPARE(Bytes(back, nBack), packed);
        char textOut[64];
        int nText = sizeof textOut;
        QCOMPARE(codec.PackedOidToText(back, nBack, textOut, nText), 1);
        QCOMPARE(QByteArray(textOut), text);
        // The length handed back does not count the terminator.
        QCOMPARE(nText, text.size());
    }
}

// Texts that must not become an identifier, some for their characters and some for the size of
// their numbers.
void tst_AsnCodec::oidTextRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    // An arc may have nine digits at most. The count alone decides, so ten digits with the value 1
    // in the next row are refused too.
    QTest::newRow("ten-digit arc") << QByteArray("1.3.6.1.4.1.1234567890");
    QTest::newRow("ten digits of zeros") << QByteArray("1.3.0000000001");
    QTest::newRow("letter") << QByteArray("1.3.6.a");
    QTest::newRow("blank") << QByteArray("1.3.6 .1");
    QTest::newRow("minus") << QByteArray("1.3.-6");
    QTest::newRow("empty arc") << QByteArray("1..3");
    QTest::newRow("leading dot") << QByteArray(".1.3");
    QTest::newRow("trailing dot") << QByteArray("1.3.");
    QTest::newRow("empty") << QByteArray("");
    // 40 * 2 + 48 = 128 would need two octets on the wire, while the merged first pair has to fit
    // seven bits.
    QTest::newRow("first pair over one octet") << QByteArray("2.48");
    QTest::newRow("first arc over one octet") << QByteArray("200");
    // The explicit length 6 keeps the zero octet in the array. Without it the text would end as a
    // valid 1.3.
    QTest::newRow("terminator inside the length") << QByteArray("1.3\0.6", 6);
    // Each nine-digit arc packs into five octets, so 100 of them and the first two arcs give 502.
    QByteArray longText("1.3");
    for (int i = 0; i < 100; ++i) // 2 + 100 * 5 packed octets
        longText += ".999999999";
    QTest::newRow("packed over 500 octets") << longText;
}

void tst_AsnCodec::oidTextRefused()
{
    QFETCH(QByteArray, text);
    CAsnCodec codec;
    // The array is larger than the limit and its full size is passed on, so the codec's own limit
    // has to stop the long text, not the room.
    unsigned char oid[SNMP_MAX_OID_LEN + 16];
    std::memset(oid, 0xEE, sizeof oid);
    int nOidLen = sizeof oid;
    QCOMPARE(codec.OidTextToPacked(text.constData(), text.size(), oid, nOidLen), 0);
    QCOMPARE(nOidLen, int(sizeof oid));
    // The first octet past the limit must still hold the fill pattern.
    QCOMPARE(oid[SNMP_MAX_OID_LEN], 0xEE);
    auto pdu = codec.CreatePdu(SNMP_MSG_GET);
    // AddVariable converts the text the same way and must not leave a half-filled binding counted
    // when that fails.
    QCOMPARE(codec.AddVariable(pdu.get(), ASN_NULL, text.constData(), text.size()), 0);
    QCOMPARE(pdu->m_nBindingCount, 0);
}

void tst_AsnCodec::parseObjId_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("room");
    QTest::addColumn<QByteArray>("packed"); // empty: refused
    QTest::newRow("1.3") << Hex("06012B") << 8 << Hex("0103");
    // Empty content still gives one packed octet, 00, so a name read this way is not empty.
    QTest::newRow("empty content") << Hex("0600") << 8 << Hex("00");
    QTest::newRow("first octet 0x7F") << Hex("06017F") << 8 << Hex("0307");
    // Splitting the first octet into two arcs makes the packed form one longer than the content:
    // three octets become four.
    QTest::newRow("exactly the room") << Hex("06032B0601") << 4 << Hex("01030601");
    // The same element with room for three is refused, not cut.
    QTest::newRow("one octet over the room") << Hex("06032B0601") << 3 << QByteArray();
    QTest::newRow("past the element") << Hex("06052B06") << 8 << QByteArray();
}

void tst_AsnCodec::parseObjId()
{
    QFETCH(QByteArray, data);
    QFETCH(int, room);
    QFETCH(QByteArray, packed);
    CAsnCodec codec;
    unsigned char oid[16];
    std::memset(oid, 0xEE, sizeof oid);
    int nOidLen = room;
    int nRoom = data.size();
    unsigned char nTag = 0;
    const unsigned char *p = codec.ParseObjId(U(data), nRoom, nTag, oid, nOidLen);
    if (packed.isEmpty()) {
        QVERIFY(!p);
        // The array has 16 octets and the rows allow at most 8, so the octet just past the stated
        // room can be checked.
        QCOMPARE(oid[room], 0xEE);
        return;
    }
    QCOMPARE(p, U(data) + data.size());
    QCOMPARE(Bytes(oid, nOidLen), packed);
    QCOMPARE(nRoom, 0);
}

// Checks that a text too long for its buffer is shortened at an arc boundary, so what remains is a
// correct prefix.
void tst_AsnCodec::oidTextIsCutToFit()
{
    CAsnCodec codec;
    const QByteArray packed = Hex("010306010401818000"); // 1.3.6.1.4.1.16384
    char text[10];
    std::memset(text, 'Z', sizeof text);
    // The array has ten characters and the codec is told nine, one of which is the terminator.
    // 1.3.6.1.4 would need ten in all.
    int nText = 9;
    // Shortening counts as success. A caller that needs the whole identifier must pass a buffer
    // large enough for it.
    QCOMPARE(codec.PackedOidToText(U(packed), packed.size(), text, nText), 1);
    // Eight characters fit: the text stops after the last whole arc.
    QCOMPARE(QByteArray(text), QByteArray("1.3.6.1"));
    QCOMPARE(nText, 7);
    QCOMPARE(text[9], 'Z');

    // A sub-identifier left open at the end of the data still counts, and very long ones wrap
    // instead of overflowing.
    const QByteArray open = Hex("0103FFFFFFFFFFFFFFFFFFFFFF");
    // The last arc of this input has the continuation bit set in each octet and no end, so the
    // value itself is not checked, just that the text starts right and its length agrees.
    char big[64];
    nText = sizeof big;
    QCOMPARE(codec.PackedOidToText(U(open), open.size(), big, nText), 1);
    QVERIFY(QByteArray(big).startsWith("1.3."));
    QCOMPARE(int(strlen(big)), nText);
}

void tst_AsnCodec::buildVarOpFailures()
{
    CAsnCodec codec;
    unsigned char buffer[64];
    const QByteArray name = Hex("010306");
    int nRoom = sizeof buffer;
    // The type is checked against those the codec can write, and this failure keeps its own text.
    QVERIFY(!codec.BuildVarOp(buffer, nRoom, U(name), 3, 0x07, 0, nullptr, 0));
    QCOMPARE(codec.GetLastErrorText(), "wrong type");
    // A bit string without octets fails in BuildBitString; the binding empties the text.
    QVERIFY(!codec.BuildVarOp(buffer, nRoom, U(name), 3, ASN_BIT_STR, 0, nullptr, 0));
    QCOMPARE(codec.GetLastErrorText(), "");
    // Both failures happened after the room was passed in, and it is still whole.
    QCOMPARE(nRoom, int(sizeof buffer));
    // A name that does not fit.
    nRoom = 6;
    // The binding header takes four of the six octets, which leaves two for a name element of
    // four.
    QVERIFY(!codec.BuildVarOp(buffer, nRoom, U(name), 3, ASN_NULL, 0, nullptr, 0));
    nRoom = sizeof buffer;
    // An address is given as a number and written in the order its octets have in memory. On a
    // little-endian machine 0x0101A8C0 is stored as C0 A8 01 01.
    unsigned char *p = codec.BuildVarOp(buffer, nRoom, U(name), 3, ASN_IPADDRESS, 4, nullptr,
                                        0x0101A8C0); // 192.168.1.1 in memory order
    QVERIFY(p);
    QCOMPARE(Bytes(buffer, int(p - buffer)), Hex("3082000A"
                                                 "06022B06"
                                                 "4004C0A80101"));
}

// Tells two kinds of failure apart: those that empty the error text and those that leave the text
// from an earlier call standing.
void tst_AsnCodec::parseVarOpFailures()
{
    CAsnCodec codec;
    unsigned char name[SNMP_MAX_OID_LEN];
    unsigned char nType = 0;
    int nValueLen = 0;
    const unsigned char *pValue = nullptr;
    // A null error stands for text left untouched, an empty string for text that was emptied.
    struct Case
    {
        QByteArray data;
        const char *error;
    } cases[] = {
        {Hex("3005"), ""},                // header past the room
        {Hex("31050601000500"), nullptr}, // not a SEQUENCE: no text
        {Hex("300506010005"), ""},        // value header past the binding
        {Hex("30050401000500"), nullptr}, // name not an OBJECT IDENTIFIER
        {Hex("30030609"), ""},            // name past the binding
    };
    for (const Case &c : cases) {
        // This call is refused, so nothing is written through the null pointer, and it leaves a
        // known text that shows whether ParseVarOp changes it.
        codec.BuildLength(nullptr, nValueLen, 0); // leaves "build_length"
        int nRoom = c.data.size();
        int nNameLen = sizeof name;
        QVERIFY(!codec.ParseVarOp(U(c.data), nRoom, name, nNameLen, nType, nValueLen, pValue));
        QCOMPARE(QByteArray(codec.GetLastErrorText()),
                 QByteArray(c.error ? c.error : "build_length"));
    }
    // The binding has two header octets and eight of content. The last 00 lies behind it and must
    // stay in the room for the next binding.
    const QByteArray good = Hex("300806022B060402616200"); // trailing octet outside
    int nRoom = good.size();
    int nNameLen = sizeof name;
    const unsigned char *p =
        codec.ParseVarOp(U(good), nRoom, name, nNameLen, nType, nValueLen, pValue);
    QCOMPARE(p, U(good) + 10);
    QCOMPARE(nRoom, 1);
    QCOMPARE(Bytes(name, nNameLen), Hex("010306"));
    QCOMPARE(nType, ASN_OCTET_STR);
    QCOMPARE(nValueLen, 2);
    // The pointer goes to the tag of the value, at offset 2 + 4 = 6, while the length counts the
    // content alone. The caller still has to read the value's header, and the pointer is good as
    // long as the input is.
    QCOMPARE(pValue, U(good) + 6);
}

// Replies of the test agent (snmpd) to the session's requests, as captured for the fuzz seeds.
void tst_AsnCodec::realAgentReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("errorStatus");
    QTest::addColumn<QByteArray>("value"); // numbers in decimal, octets in hex, OIDs as text
    // clang-format off
    QTest::newRow("sysName.0 OCTET STRING")
        << Hex("303302010004067075626c6963a2260204010203040201000201003018301606082b0601020101"
               "0500040a746573742d6167656e74")
        << QByteArray("1.3.6.1.2.1.1.5.0") << 0x04 << 0 << QByteArray("test-agent").toHex();
    // In the value BF 08 is the arc 63 * 128 + 8 = 8072.
    QTest::newRow("sysObjectID.0 OBJECT IDENTIFIER")
        << Hex("303302010004067075626c6963a2260204010203040201000201003018301606082b0601020101"
               "0200060a2b06010401bf0803020a")
        << QByteArray("1.3.6.1.2.1.1.2.0") << 0x06 << 0 << QByteArray("1.3.6.1.4.1.8072.3.2.10");
    QTest::newRow("sysUpTime.0 TimeTicks")
        << Hex("302a02010004067075626c6963a21d020401020304020100020100300f300d06082b0601020101"
               "0300430176")
        << QByteArray("1.3.6.1.2.1.1.3.0") << 0x43 << 0 << QByteArray("118");
    QTest::newRow("ifInOctets.1 Counter")
        << Hex("302c02010004067075626c6963a21f0204010203040201000201003011300f060a2b0601020102"
               "02010a01410100")
        << QByteArray("1.3.6.1.2.1.2.2.1.10.1") << 0x41 << 0 << QByteArray("0");
    // An empty string is a value of its own and is told apart from NULL by the type.
    QTest::newRow("ifPhysAddress.1 empty OCTET STRING")
        << Hex("302b02010004067075626c6963a21e0204010203040201000201003010300e060a2b0601020102"
               "020106010400")
        << QByteArray("1.3.6.1.2.1.2.2.1.6.1") << 0x04 << 0 << QByteArray("");
    // The last four arcs of the name are the address itself, so 127 is the single octet 7F and the
    // zeros are written as 00.
    QTest::newRow("ipAdEntAddr IpAddress")
        << Hex("303202010004067075626c6963a22502040102030402010002010030173015060d2b0601020104"
               "1401017f00000140047f000001")
        << QByteArray("1.3.6.1.2.1.4.20.1.1.127.0.0.1") << 0x40 << 0 << QByteArray("7f000001");
    // With an error status the reply repeats the name with NULL as its value, so a decoded binding
    // alone does not mean that the object exists.
    QTest::newRow("missing object noSuchName")
        << Hex("302902010004067075626c6963a21c020401020304020102020101300e300c06082b0601020101"
               "63000500")
        << QByteArray("1.3.6.1.2.1.1.99.0") << 0x05 << 2 << QByteArray();
    // clang-format on
}

// Decodes a reply, turns the value into text in the form the row uses, and compares. NULL leaves
// the text empty.
void tst_AsnCodec::realAgentReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, name);
    QFETCH(int, type);
    QFETCH(int, errorStatus);
    QFETCH(QByteArray, value);
    CAsnCodec codec;
    CSnmpPdu pdu;
    unsigned char community[SNMP_MAX_COMMUNITY];
    int nCommunity = sizeof community;
    QCOMPARE(codec.ParseMessage(&pdu, U(reply), reply.size(), community, nCommunity), 0);
    QCOMPARE(Bytes(community, nCommunity), kPublic);
    QCOMPARE(pdu.m_nCommand, int(SNMP_MSG_RESPONSE));
    QCOMPARE(pdu.m_nRequestId, 0x01020304);
    QCOMPARE(pdu.m_nErrorStatus, errorStatus);
    QCOMPARE(pdu.m_nBindingCount, 1);
    const CSnmpVb *vb = pdu.LastBinding();
    char text[SNMP_MAX_OID_LEN];
    int nText = sizeof text;
    codec.PackedOidToText(vb->Name(), vb->m_nNameLen, text, nText);
    QCOMPARE(QByteArray(text), name);
    QCOMPARE(vb->m_nType, type);
    QByteArray shown;
    // An identifier value is stored in the same packed form as a name, so the same routine turns
    // it into text.
    if (type == ASN_OBJECT_ID) {
        nText = sizeof text;
        codec.PackedOidToText(vb->Octets(), vb->m_nValueLen, text, nText);
        shown = text;
    } else if (type == ASN_OCTET_STR || type == ASN_IPADDRESS) {
        shown = Bytes(vb->Octets(), vb->m_nValueLen).toHex();
    } else if (type != ASN_NULL) {
        shown = QByteArray::number(qulonglong(vb->m_nValue));
    }
    QCOMPARE(shown, value);
}

// One reply with a binding of every type the codec reads.
void tst_AsnCodec::responseValues()
{
    // The bindings share the name 1.3.6, four octets on the wire, so a binding's length is 4 plus
    // the size of its value element: the first is 4 + 5 = 9.
    const QByteArray bindings = Hex("3009"
                                    "06022B06"
                                    "0203FF0001") // INTEGER -65535
                                + Hex("3007"
                                      "06022B06"
                                      "0201FF") // INTEGER -1
                                + Hex("300A"
                                      "06022B06"
                                      "020400FFFFFF") // INTEGER 16777215
                                + Hex("300C"
                                      "06022B06"
                                      "410600FFFFFFFF00") // Counter, six octets: 0xFFFFFFFF00
                                + Hex("300B"
                                      "06022B06"
                                      "4305"
                                      "00FFFFFFFF") // TimeTicks 4294967295
                                + Hex("300A"
                                      "06022B06"
                                      "4604"
                                      "80000000") // Counter64, sign from the first octet
                                + Hex("300A"
                                      "06022B06"
                                      "4004C0A80101") // IpAddress
                                + Hex("300A"
                                      "06022B06"
                                      "0404616263FB") // OCTET STRING
                                + Hex("3006"
                                      "06022B06"
                                      "0400") // empty OCTET STRING
                                + Hex("300A"
                                      "06022B06"
                                      "06042B060104") // OBJECT IDENTIFIER 1.3.6.1.4
                                + Hex("3006"
                                      "06022B06"
                                      "0500") // NULL
                                + Hex("3006"
                                      "06022B06"
                                      "8100"); // noSuchInstance
    // The twelve bindings take 131 octets, so the list around them already needs the long length
    // 81 83.
    const QByteArray reply = Response(bindings);
    CAsnCodec codec;
    CSnmpPdu pdu;
    unsigned char community[SNMP_MAX_COMMUNITY];
    int nCommunity = sizeof community;
    QCOMPARE(codec.ParseMessage(&pdu, U(reply), reply.size(), community, nCommunity), 0);
    QCOMPARE(Bytes(community, nCommunity), kPublic);
    QCOMPARE(pdu.m_nCommand, int(SNMP_MSG_RESPONSE));
    QCOMPARE(pdu.m_nRequestId, 0x01020304);
    QCOMPARE(pdu.m_nBindingCount, 12);
    QCOMPARE(QByteArray(codec.GetLastErrorText()), QByteArray());

    // Holds what a binding should contain after decoding. The value length is the size in memory,
    // not on the wire: 8 for INTEGER and the counters, 4 for TimeTicks. Octets left null mean that
    // the number is to be compared.
    struct Expect
    {
        int nType;
        int nValueLen;
        qulonglong nValue;
        QByteArray octets;
    } expect[] = {
        {0x02, 8, qulonglong(-65535), {}},
        {0x02, 8, qulonglong(-1), {}},
        {0x02, 8, 0xFFFFFF, {}},
        {0x41, 8, 0xFFFFFFFF00ull, {}},
        {0x43, 4, 0xFFFFFFFF, {}},
        {0x46, 8, 0xFFFFFFFF80000000ull, {}},
        {0x40, 4, 0, Hex("C0A80101")},
        {0x04, 4, 0, Hex("616263FB")},
        {0x04, 0, 0, QByteArray()},
        {0x06, 5, 0, Hex("0103060104")},
        {0x05, 0, 0, {}},
        {0x81, 0, 0, {}},
    };
    for (int i = 0; i < pdu.m_nBindingCount; ++i) {
        const CSnmpVb *vb = pdu.GetBinding(i);
        QCOMPARE(Bytes(vb->Name(), vb->m_nNameLen), Hex("010306"));
        QCOMPARE(vb->m_nType, expect[i].nType);
        QCOMPARE(vb->m_nValueLen, expect[i].nValueLen);
        // The expected empty string is also null in Qt's sense, so the type has to be asked as
        // well. Otherwise that row would compare the number.
        if (!expect[i].octets.isNull() || vb->m_nType == 0x04) {
            QCOMPARE(Bytes(vb->Octets(), vb->m_nValueLen), expect[i].octets);
            if (vb->m_nType != ASN_OBJECT_ID) // strings keep a zero octet behind the value
                QCOMPARE(int(vb->m_value.size()), vb->m_nValueLen + 1);
        } else {
            QCOMPARE(qulonglong(vb->m_nValue), expect[i].nValue);
        }
    }
    // The value is stored in 64 bits, and the accessor must narrow it without losing the sign.
    QCOMPARE(pdu.GetBinding(1)->GetInt32(), -1);
}

// A type the codec cannot store does not spoil the reply: the binding keeps its name and type
// without a value, and the one behind it is still decoded.
void tst_AsnCodec::badTypeIsNotFatal()
{
    const QByteArray reply = Response(Hex("3007"
                                          "06022B06"
                                          "020105") // INTEGER 5
                                      + Hex("3008"
                                            "06022B06"
                                            "03020700") // BIT STRING
                                      + Hex("3007"
                                            "06022B06"
                                            "020107")); // INTEGER 7
    CAsnCodec codec;
    CSnmpPdu pdu;
    unsigned char community[SNMP_MAX_COMMUNITY];
    int nCommunity = sizeof community;
    QCOMPARE(codec.ParseMessage(&pdu, U(reply), reply.size(), community, nCommunity), 0);
    // The return value says success, so this text is the sign that a binding was not read. Its
    // trailing blank belongs to it.
    QCOMPARE(codec.GetLastErrorText(), "bad type returned ");
    QCOMPARE(pdu.m_nBindingCount, 3);
    QCOMPARE(pdu.GetBinding(1)->m_nType, int(ASN_BIT_STR));
    QCOMPARE(pdu.GetBinding(1)->m_nValueLen, 0);
    QVERIFY(!pdu.GetBinding(1)->Octets());
    QCOMPARE(pdu.GetBinding(2)->GetInt32(), 7);
}

// The session decodes the reply into its request PDU: the answer is the last binding.
void tst_AsnCodec::replyAppendsBindings()
{
    CAsnCodec codec;
    // The request's own binding stays in slot 0 and is counted together with the answers.
    auto pdu = codec.CreatePdu(SNMP_MSG_GETNEXT);
    QCOMPARE(codec.AddVariable(pdu.get(), ASN_NULL, "1.3.6.1.2.1.1", 13), 1);
    const QByteArray reply = Response(Hex("3010"
                                          "06082B06010201010100"
                                          "0404"
                                          "4C696E78"),
                                      0, 0); // sysDescr "Linx"
    unsigned char community[SNMP_MAX_COMMUNITY];
    int nCommunity = sizeof community;
    QCOMPARE(codec.ParseMessage(pdu.get(), U(reply), reply.size(), community, nCommunity), 0);
    QCOMPARE(pdu->m_nBindingCount, 2);
    // Decoding into the request replaces its command and request id. A caller that wants to
    // compare ids has to keep the one it sent.
    QCOMPARE(pdu->m_nCommand, int(SNMP_MSG_RESPONSE));
    QCOMPARE(pdu->m_nRequestId, 0x01020304);
    const CSnmpVb *answer = pdu->LastBinding();
    char text[SNMP_MAX_OID_LEN];
    int nText = sizeof text;
    codec.PackedOidToText(answer->Name(), answer->m_nNameLen, text, nText);
    QCOMPARE(QByteArray(text), QByteArray("1.3.6.1.2.1.1.1.0"));
    // Reading the octets as a C string relies on the zero octet that the codec puts behind a
    // string value.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(answer->Octets())), QByteArray("Linx"));

    // An error status comes with the PDU.
    const QByteArray error = Response(Hex("300C"
                                          "06082B06010201010100"
                                          "0500"),
                                      2, 1);
    // The community length is not set anew. It comes in as 6 from the call before, just enough for
    // public again.
    QCOMPARE(codec.ParseMessage(pdu.get(), U(error), error.size(), community, nCommunity), 0);
    QCOMPARE(pdu->m_nErrorStatus, 2);
    QCOMPARE(pdu->m_nErrorIndex, 1);
    // A reply with an error status appends its binding too, so the count goes up for each decoded
    // reply.
    QCOMPARE(pdu->m_nBindingCount, 3);
}

// Checks that the binding limit covers those already in the PDU and those in the reply together,
// and that a refused reply changes nothing.
void tst_AsnCodec::tooManyBindings()
{
    CAsnCodec codec;
    QByteArray list;
    for (int i = 0; i < 2; ++i)
        list += Hex("3006"
                    "06022B06"
                    "0500");
    const QByteArray reply = Response(list);
    auto pdu = codec.CreatePdu(SNMP_MSG_GET);
    for (int i = 0; i < SNMP_MAX_BINDINGS - 1; ++i)
        QCOMPARE(codec.AddVariable(pdu.get(), ASN_NULL, "1.3.6", 5), 1);
    QCOMPARE(codec.AddVariable(pdu.get(), ASN_NULL, "1.3.6", 5), 1);
    QCOMPARE(codec.AddVariable(pdu.get(), ASN_NULL, "1.3.6", 5), 0); // all 25 slots taken
    // The count goes down first and is then the index of the slot to clear, so the freed slot
    // holds no remains for the next decode.
    pdu->m_bindings[--pdu->m_nBindingCount].Reset();
    // A number different from the one in the reply shows whether the header fields were written
    // before the refusal.
    pdu->m_nRequestId = 99;

    // One slot free, two bindings in the reply: refused, and the PDU stays as it was.
    unsigned char community[SNMP_MAX_COMMUNITY];
    int nCommunity = sizeof community;
    QCOMPARE(codec.ParseMessage(pdu.get(), U(reply), reply.size(), community, nCommunity), -1);
    QCOMPARE(codec.GetLastErrorText(), "too many variable bindings");
    // Even the first of the two bindings, which would have fitted, is not kept.
    QCOMPARE(pdu->m_nBindingCount, SNMP_MAX_BINDINGS - 1);
    QCOMPARE(pdu->m_nRequestId, 99);
    QCOMPARE(pdu->m_nCommand, int(SNMP_MSG_GET));

    const QByteArray one = Response(Hex("3006"
                                        "06022B06"
                                        "0500"));
    // The last slot can be used: the limit is reached, not passed.
    QCOMPARE(codec.ParseMessage(pdu.get(), U(one), one.size(), community, nCommunity), 0);
    QCOMPARE(pdu->m_nBindingCount, SNMP_MAX_BINDINGS);
}

// A trap has a layout of its own: enterprise, agent address, two trap numbers and a time stamp
// take the place of request id, status and index.
void tst_AsnCodec::trapPdu()
{
    const QByteArray trap = Hex("3038"
                                "020100"
                                "04067075626C6963"
                                "A42B"
                                "06082B06010401818000" // enterprise 1.3.6.1.4.1.16384
                                "40047F000001"         // agent 127.0.0.1
                                "020106"               // enterpriseSpecific
                                "02012A"               // 42
                                "430500FFFFFFFF"       // time stamp, TimeTicks of 5 octets
                                "300C"
                                "300A"
                                "06022B06"
                                "0404"
                                "74657374");
    CAsnCodec codec;
    CSnmpPdu pdu;
    // The value must survive, because the parser finds no request id to put there.
    pdu.m_nRequestId = 5;
    unsigned char community[SNMP_MAX_COMMUNITY];
    int nCommunity = sizeof community;
    QCOMPARE(codec.ParseMessage(&pdu, U(trap), trap.size(), community, nCommunity), 0);
    QCOMPARE(pdu.m_nCommand, int(SNMP_MSG_TRAP));
    // The enterprise is unpacked like a name: 2B becomes 01 03, so nine octets come from eight.
    QCOMPARE(Bytes(pdu.m_enterprise.data(), pdu.m_nEnterpriseLen), Hex("010306010401818000"));
    QCOMPARE(Bytes(pdu.m_abAgentAddr, 4), Hex("7F000001"));
    QCOMPARE(pdu.m_nGenericTrap, 6);
    QCOMPARE(pdu.m_nSpecificTrap, 42);
    // The cast compares the 32 bits as an unsigned number whatever sign the field gives them.
    QCOMPARE(uint32_t(pdu.m_nTimeStamp), 0xFFFFFFFFu);
    QCOMPARE(pdu.m_nRequestId, 5); // no request id in a trap
    QCOMPARE(pdu.m_nBindingCount, 1);
    QCOMPARE(Bytes(pdu.LastBinding()->Octets(), 4), QByteArray("test"));
}

// Builds a trap without bindings and reads it back, with the expected octets in between so that
// two matching mistakes cannot cancel out.
void tst_AsnCodec::trapRoundTrip()
{
    CAsnCodec codec;
    auto pdu = codec.CreatePdu(SNMP_MSG_TRAP);
    // Packed form of 1.3.6.1.4.1.2021, eight octets here and seven on the wire. The length is a
    // separate field and has to be set with it.
    pdu->m_enterprise = {1, 3, 6, 1, 4, 1, 0x8F, 0x65};
    pdu->m_nEnterpriseLen = 8;
    std::memcpy(pdu->m_abAgentAddr, "\x0A\x00\x00\x01", 4);
    pdu->m_nGenericTrap = 2;
    unsigned char buffer[SNMP_MAX_MESSAGE];
    int nLength = sizeof buffer;
    QCOMPARE(codec.BuildMessage(pdu.get(), buffer, nLength, 0, U(kPublic), 6), 0);
    // The specific trap number and the time stamp were not set here and come out as 0 and 1000,
    // which is 03E8. With no bindings the list is still written, as 3000.
    QCOMPARE(Bytes(buffer, nLength), Hex("3028"
                                         "020100"
                                         "04067075626C6963"
                                         "A41B"
                                         "06072B060104018F65"
                                         "40040A000001"
                                         "020102"
                                         "020100"
                                         "430203E8"
                                         "3000"));
    CSnmpPdu back;
    unsigned char community[SNMP_MAX_COMMUNITY];
    int nCommunity = sizeof community;
    QCOMPARE(codec.ParseMessage(&back, buffer, nLength, community, nCommunity), 0);
    QCOMPARE(back.m_nTimeStamp, 1000);
    QCOMPARE(back.m_nGenericTrap, 2);
    QCOMPARE(back.m_nBindingCount, 0);
}

// Each row breaks one layer of a message, from the outer header to a value, and names the text
// that layer leaves behind.
void tst_AsnCodec::parseMessageFailures_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("error"); // "-": whatever the failing routine left
    const QByteArray good = Response(Hex("3006"
                                         "06022B06"
                                         "0500"));
    // The outer length still counts the three octets cut off, so the message is refused at its
    // first header.
    QTest::newRow("cut in the middle") << good.left(good.size() - 3) << QByteArray("bad header");
    QTest::newRow("indefinite message length") << Hex("3080020100") << QByteArray("bad header");
    QTest::newRow("five length octets") << Hex("30850000000003020100") << QByteArray("bad header");
    QTest::newRow("not a SEQUENCE")
        << (Hex("31") + good.mid(1)) << QByteArray("wrong auth header type");
    // The version has five octets. It is refused for its size although the value is 0.
    QTest::newRow("version too big")
        << Hex("300702050000000000") << QByteArray("bad parse of version");
    QTest::newRow("community cut")
        << Hex("3008020100040A70756263") << QByteArray("bad parse of community");
    // One octet more than the longest community the codec takes. The outer length is 3 + 4 + 257 =
    // 264, which is 0108.
    QByteArray longCommunity = Hex("30820108"
                                   "020100"
                                   "04820101") +
                               QByteArray(257, 'c');
    QTest::newRow("community of 257 octets")
        << longCommunity << QByteArray("bad parse of community");
    // The message ends properly after the community, 3 + 8 = 11 octets, so this fails on what
    // should follow and not on a length.
    QTest::newRow("no PDU") << Hex("300B02010004067075626C6963") << QByteArray("-");
    QTest::newRow("list not a SEQUENCE") << Hex("301802010004067075626C6963A20B020101020100020100"
                                                "3100")
                                         << QByteArray("-");
    QTest::newRow("error status too big") << Hex("301C02010004067075626C6963A20F020101"
                                                 "0205FFFFFFFFFF"
                                                 "020100"
                                                 "3000")
                                          << QByteArray("integer too big");
    // The binding says eight octets and the name takes four. The value element needs seven, so it
    // runs past the binding, and the error text is emptied.
    QTest::newRow("binding value overflow") << Response(Hex("3008"
                                                            "06022B06"
                                                            "0205FFFFFFFFFF"))
                                            << QByteArray("");
    QTest::newRow("string longer than the binding") << Response(Hex("3008"
                                                                    "06022B06"
                                                                    "040661"))
                                                    << QByteArray("");
    // 501 content octets unpack into 502, more than a name may hold.
    QTest::newRow("binding name too long") << Response(Hex("308201F9"
                                                           "068201F5") +
                                                       QByteArray(501, '\x01') + Hex("0500"))
                                           << QByteArray("");
    // Here the value fits its binding, so the failure comes later, in the number routine, and that
    // routine's text is kept.
    QTest::newRow("time ticks too big") << Response(Hex("300B"
                                                        "06022B06"
                                                        "430501FFFFFFFF"))
                                        << QByteArray("I don't support such large integers");
}

// Decodes broken input into a PDU with a marked id and checks that neither the PDU nor the
// community length is changed.
void tst_AsnCodec::parseMessageFailures()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, error);
    CAsnCodec codec;
    CSnmpPdu pdu;
    pdu.m_nRequestId = 77;
    unsigned char community[SNMP_MAX_COMMUNITY + 8];
    int nCommunity = sizeof community; // the codec reads at most SNMP_MAX_COMMUNITY
    // The input is copied to a buffer of exactly its size so that any read past it shows up
    // under the address sanitizer.
    std::vector<unsigned char> exact(data.begin(), data.end());
    QCOMPARE(codec.ParseMessage(&pdu, exact.data(), int(exact.size()), community, nCommunity), -1);
    // A dash marks rows where the text is not fixed, since the failing step may leave an older
    // one.
    if (error != "-")
        QCOMPARE(QByteArray(codec.GetLastErrorText()), error);
    QCOMPARE(pdu.m_nRequestId, 77);
    QCOMPARE(pdu.m_nBindingCount, 0);
    QCOMPARE(nCommunity, int(sizeof community));
}

// Checks how values of different types are stored and then how the same bindings are encoded.
void tst_AsnCodec::addVariable()
{
    CAsnCodec codec;
    auto pdu = codec.CreatePdu(SNMP_MSG_SET);
    const QByteArray oidValue = Hex("0103060104");
    QCOMPARE(codec.AddVariable(pdu.get(), ASN_INTEGER, "1.3.6.1", 7, uint32_t(-5)), 1);
    // The temporary is gone after this statement, yet the stored octets are checked further down,
    // so the binding must hold its own copy.
    QCOMPARE(codec.AddVariable(pdu.get(), ASN_OPAQUE, "1.3.6.1", 7, 0, U(QByteArray("ab")), 2), 1);
    QCOMPARE(codec.AddVariable(pdu.get(), ASN_OBJECT_ID, "1.3.6.1", 7, 0, U(oidValue), 5), 1);
    // A Counter64 is accepted, but the 9 is not stored: its value length is 0 below.
    QCOMPARE(codec.AddVariable(pdu.get(), ASN_COUNTER64, "1.3.6.1", 7, 9), 1);
    QCOMPARE(codec.AddVariable(pdu.get(), 0x00, "1.3.6.1", 7, 9), 1);
    QCOMPARE(codec.AddVariable(pdu.get(), ASN_TIMETICKS, "1.3.6.1", 7, 100), 1);
    QCOMPARE(pdu->m_nBindingCount, 6);
    QCOMPARE(pdu->GetBinding(0)->GetInt32(), -5);
    // An INTEGER added here has a length of 4, while a decoded one has 8. Code that handles both
    // must not rely on one width.
    QCOMPARE(pdu->GetBinding(0)->m_nValueLen, 4);
    QCOMPARE(pdu->GetBinding(1)->m_nValueLen, 2);
    // Two octets and the zero behind them. The value length leaves that zero out, so it is not
    // sent.
    QCOMPARE(int(pdu->GetBinding(1)->m_value.size()), 3);
    QCOMPARE(pdu->GetBinding(1)->m_value[2], 0);
    QCOMPARE(Bytes(pdu->GetBinding(2)->Octets(), 5), oidValue);
    QCOMPARE(pdu->GetBinding(3)->m_nValueLen, 0);
    QCOMPARE(pdu->GetBinding(4)->m_nValueLen, 0);

    // Counter64 carries no value, so the whole message cannot be encoded.
    unsigned char buffer[SNMP_MAX_MESSAGE];
    int nLength = sizeof buffer;
    QCOMPARE(codec.BuildMessage(pdu.get(), buffer, nLength, 0, U(kPublic), 6), -1);
    // The two bindings without a usable value are rewritten by hand, type, length and number
    // together, because the encoder checks the width against the type.
    pdu->m_bindings[3].m_nType = ASN_GAUGE;
    pdu->m_bindings[3].m_nValueLen = 4;
    pdu->m_bindings[3].m_nValue = 9;
    pdu->m_bindings[4].m_nType = ASN_NULL;
    // The length needs no new setting, since the failed build left it at the full size of the
    // buffer.
    QCOMPARE(codec.BuildMessage(pdu.get(), buffer, nLength, 0, U(kPublic), 6), 0);
    const QByteArray message = Bytes(buffer, nLength);
    // The name takes five octets and the value 02 01 FB three, which gives 8. FB is -5 in one
    // octet.
    QVERIFY(message.contains(Hex("30820008"
                                 "0603"
                                 "2B0601"
                                 "0201FB")));
    QVERIFY(message.contains(Hex("0603"
                                 "2B0601"
                                 "44026162")));
    QVERIFY(message.contains(Hex("0603"
                                 "2B0601"
                                 "06042B060104")));
    QVERIFY(message.contains(Hex("0603"
                                 "2B0601"
                                 "420109")));
    QVERIFY(message.contains(Hex("0603"
                                 "2B0601"
                                 "430164")));

    // Every request gets an id of its own, also two made in the same millisecond.
    auto first = codec.CreatePdu(SNMP_MSG_GET);
    auto second = codec.CreatePdu(SNMP_MSG_GET);
    QVERIFY(first->m_nRequestId != second->m_nRequestId);
    // The ids are also positive, so they keep their sign as an INTEGER on the wire.
    QVERIFY(first->m_nRequestId > 0 && second->m_nRequestId > 0);
    QCOMPARE(first->m_nErrorStatus, 0);
    // CreatePdu presets the time stamp, which is where the 1000 in the built trap comes from.
    QCOMPARE(first->m_nTimeStamp, 1000);
}

// Names and values on both sides of the room a binding holds without an allocation, up to the
// largest identifier and a value that fills a datagram: built, decoded into a PDU that already
// holds bindings, and compared octet for octet.
void tst_AsnCodec::bindingSizesRoundTrip_data()
{
    QTest::addColumn<int>("arcs"); // arcs of "1.3.6.1.4.1.2021.9...." (the name)
    QTest::addColumn<int>("valueType");
    // Octets of the string; for an identifier value, arcs behind "1.3" (decoded packed form:
    // two octets more).
    QTest::addColumn<int>("valueLen");
    // The sizes come from the class, so the rows move along when the built-in room is changed.
    const int nInlineName = int(CSnmpVb::kInlineName);
    const int nInlineValue = int(CSnmpVb::kInlineValue);
    // Seven arcs pack into 8 octets, each "9" arc adds one octet and two characters.
    QTest::newRow("short") << 9 << int(ASN_OCTET_STR) << 5;
    // This row is about the text, not the packed form: 16 characters for the first seven arcs and
    // two for each further one come to the size of the room.
    QTest::newRow("text at the room") << 7 + (nInlineName - 16) / 2 << int(ASN_OCTET_STR) << 0;
    // 8 octets for the first seven arcs plus room - 8 more fill the room exactly. The next row is
    // one octet over.
    QTest::newRow("packed at the room") << 7 + nInlineName - 8 << int(ASN_OCTET_STR) << 1;
    QTest::newRow("packed past the room") << 7 + nInlineName - 7 << int(ASN_NULL) << 0;
    // 8 + (limit - 8) octets is the longest name that is still accepted.
    QTest::newRow("longest name") << 7 + SNMP_MAX_OID_LEN - 8 << int(ASN_INTEGER) << 0;
    // The zero octet behind a string needs a place as well, so a string one shorter than the room
    // fills it.
    QTest::newRow("string at the room") << 9 << int(ASN_OCTET_STR) << nInlineValue - 1;
    QTest::newRow("string past the room") << 9 << int(ASN_OCTET_STR) << nInlineValue;
    // An identifier value has no zero behind it, but two octets for 1.3 in front, hence the 2.
    QTest::newRow("oid value at the room") << 9 << int(ASN_OBJECT_ID) << nInlineValue - 2;
    QTest::newRow("oid value past the room") << 9 << int(ASN_OBJECT_ID) << nInlineValue - 1;
    QTest::newRow("long string") << 9 << int(ASN_OCTET_STR) << 1300;
}

// Sends one binding through text, packed form, message and decoding, and compares at each stage.
void tst_AsnCodec::bindingSizesRoundTrip()
{
    QFETCH(int, arcs);
    QFETCH(int, valueType);
    QFETCH(int, valueLen);
    QByteArray text("1.3.6.1.4.1.2021");
    for (int i = 7; i < arcs; ++i)
        text += ".9";
    QByteArray value;
    QByteArray packedValue;
    if (valueType == ASN_OCTET_STR) {
        // The pattern takes 256 different values before it repeats, so shifted or swapped octets
        // show. In long strings it includes zeros, for example at index 73, where 73 * 7 + 1 =
        // 512.
        for (int i = 0; i < valueLen; ++i)
            value += char(i * 7 + 1);
    } else if (valueType == ASN_OBJECT_ID) {
        // Each octet of 5 is one arc, so this packed form is valid without further encoding.
        packedValue = Hex("0103") + QByteArray(valueLen, char(5));
    }

    CAsnCodec codec;
    auto request = codec.CreatePdu(SNMP_MSG_SET);
    // The number 42 and the octets are both passed in the other branch, and the type decides which
    // is used.
    if (valueType == ASN_OBJECT_ID)
        QCOMPARE(codec.AddVariable(request.get(), valueType, text.constData(), text.size(), 0,
                                   U(packedValue), packedValue.size()),
                 1);
    else
        QCOMPARE(codec.AddVariable(request.get(), valueType, text.constData(), text.size(), 42,
                                   U(value), value.size()),
                 1);
    const CSnmpVb *asked = request->LastBinding();
    unsigned char expected[SNMP_MAX_OID_LEN];
    int nExpected = sizeof expected;
    QCOMPARE(codec.OidTextToPacked(text.constData(), text.size(), expected, nExpected), 1);
    QCOMPARE(Bytes(asked->Name(), asked->m_nNameLen), Bytes(expected, nExpected));
    // The stored name has exactly the length used, whether or not it fits the built-in room.
    QCOMPARE(int(asked->m_name.size()), nExpected);

    unsigned char buffer[SNMP_MAX_MESSAGE];
    int nLength = sizeof buffer;
    QCOMPARE(codec.BuildMessage(request.get(), buffer, nLength, 0, U(kPublic), 6), 0);
    QByteArray reply = Bytes(buffer, nLength);
    // Changes the PDU tag from SET to response, which keeps the lengths valid. The search starts
    // at offset 8 to pass over the message's own length octets, which could hold the same value as
    // the tag.
    reply[int(reply.indexOf(char(SNMP_MSG_SET), 8))] = char(SNMP_MSG_RESPONSE);

    // Decoded twice into the same PDU: the second reply reuses the slots behind the first.
    CSnmpPdu pdu;
    // A first binding puts the decoded ones into later slots and serves as a check that decoding
    // leaves earlier ones alone.
    QCOMPARE(codec.AddVariable(&pdu, ASN_NULL, "1.3.6", 5), 1);
    for (int round = 0; round < 2; ++round) {
        unsigned char community[SNMP_MAX_COMMUNITY];
        int nCommunity = sizeof community;
        QCOMPARE(codec.ParseMessage(&pdu, U(reply), reply.size(), community, nCommunity), 0);
        // One binding from the start and one for each round decoded so far.
        QCOMPARE(pdu.m_nBindingCount, 2 + round);
        const CSnmpVb *vb = pdu.LastBinding();
        QCOMPARE(vb->m_nType, valueType);
        QCOMPARE(Bytes(vb->Name(), vb->m_nNameLen), Bytes(expected, nExpected));
        if (valueType == ASN_OCTET_STR) {
            QCOMPARE(Bytes(vb->Octets(), vb->m_nValueLen), value);
            QCOMPARE(int(vb->m_value.size()), valueLen + 1);
            QCOMPARE(vb->m_value[size_t(valueLen)], 0);
        } else if (valueType == ASN_OBJECT_ID) {
            QCOMPARE(Bytes(vb->Octets(), vb->m_nValueLen), packedValue);
        } else if (valueType == ASN_INTEGER) {
            QCOMPARE(vb->GetInt32(), 42);
        }
    }
    // The first name is still 1.3.6 after two replies were appended behind it.
    QCOMPARE(Bytes(pdu.GetBinding(0)->Name(), 3), Hex("010306"));

    // A copy of a binding holds its own octets.
    CSnmpVb copy = *pdu.LastBinding();
    // Overwrites the name of the original after the copy was made. If the copy shared its storage,
    // the next line would see EE octets.
    pdu.LastBinding()->m_name.assign(size_t(nExpected), 0xEE);
    QCOMPARE(Bytes(copy.Name(), copy.m_nNameLen), Bytes(expected, nExpected));
}

// Runs the tests without a graphical application, so no display is needed. The include behind it
// brings in the generated meta-object code, needed here because the class with Q_OBJECT is
// declared in a source file.
QTEST_GUILESS_MAIN(tst_AsnCodec)
#include "tst_asncodec.moc"
