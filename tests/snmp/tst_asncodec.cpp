#include "snmp/AsnCodec.h"
#include "snmp/SnmpPdu.h"

#include <QTest>

class tst_AsnCodec : public QObject
{
    Q_OBJECT
private slots:
    void getRequestMessage();
};

void tst_AsnCodec::getRequestMessage()
{
    CAsnCodec codec;
    auto pdu = codec.CreatePdu(SNMP_MSG_GET);
    pdu->m_nRequestId = 0x01020304;
    const char oid[] = "1.3.6.1.2.1.1.5.0";
    QCOMPARE(codec.AddVariable(pdu.get(), ASN_NULL, oid, int(sizeof oid - 1)), 1);
    unsigned char buffer[SNMP_MAX_MESSAGE];
    int nLength = sizeof buffer;
    QCOMPARE(codec.BuildMessage(pdu.get(), buffer, nLength, 0,
                                reinterpret_cast<const unsigned char *>("public"), 6),
             0);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), nLength),
             QByteArray::fromHex("302B02010004067075626C6963A01E02040102030402010002010030103082000C"
                                 "06082B060102010105000500"));
}

QTEST_GUILESS_MAIN(tst_AsnCodec)
#include "tst_asncodec.moc"
