/*
 * Pins down the byte format of CArchive from both sides. Values are streamed into a
 * default-constructed archive, which stores, and its buffer is compared with literal bytes; a
 * second archive built on those bytes loads and must return the values in the same order. The
 * literal bytes matter because a change made alike in writer and reader would still pass a mere
 * round trip. The other cases give a loading archive handmade or cut input and check what a failed
 * read leaves behind: a zero or empty value, the failure flag and an error text.
 */
#include "platform/Archive.h"

#include <QTest>

using Platform::CArchive;

namespace {

// Copies by the string's size and not up to a terminator, so zero bytes inside stored numbers stay
// in the comparison.
QByteArray Stored(const CArchive &ar)
{
    return QByteArray::fromStdString(ar.Buffer());
}

} // namespace

class tst_Archive : public QObject
{
    Q_OBJECT
private slots:
    void textPrefix_data();
    void textPrefix();
    void numbers();
    void nonCanonicalPrefixIsRead();
    void damagedInput_data();
    void damagedInput();
    void failureIsSticky();
};

// The lengths sit on both sides of each change of form: one byte up to 254, ff and a 16-bit length
// up to 0xFFFD, then ff ffff and a 32-bit length. Lengths are stored low byte first, so 255
// becomes ff, ff 00.
void tst_Archive::textPrefix_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("empty") << 0 << QByteArray::fromHex("00");
    QTest::newRow("254 one byte") << 254 << QByteArray::fromHex("fe");
    QTest::newRow("255 word form") << 255 << QByteArray::fromHex("ff ff00");
    QTest::newRow("0xFFFD word form") << 0xFFFD << QByteArray::fromHex("ff fdff");
    // 0xFFFE would fit 16 bits, but after ff that word is the wide text marker of
    // damagedInput_data(), so the long form has to start here.
    QTest::newRow("0xFFFE long form") << 0xFFFE << QByteArray::fromHex("ff ffff feff0000");
    QTest::newRow("0xFFFF long form") << 0xFFFF << QByteArray::fromHex("ff ffff ffff0000");
    QTest::newRow("0x10000 long form") << 0x10000 << QByteArray::fromHex("ff ffff 00000100");
}

void tst_Archive::textPrefix()
{
    QFETCH(int, length);
    QFETCH(QByteArray, prefix);
    std::string text(static_cast<size_t>(length), 'x');
    if (length > 0)
        text.back() = 'z'; // the last byte must survive, too

    CArchive out;
    QVERIFY(out.IsStoring());
    out << text << uint8_t(0x5A); // a trailing byte proves the reader stops at the text's end
    const QByteArray bytes = Stored(out);
    QCOMPARE(bytes.left(prefix.size()), prefix);
    // For length 255 this is 3 + 255 + 1 = 259 bytes.
    QCOMPARE(bytes.size(), prefix.size() + length + 1);

    CArchive in(bytes.constData(), static_cast<size_t>(bytes.size()));
    QVERIFY(in.IsLoading());
    QVERIFY(in.ReadString() == text);
    QCOMPARE(in.ReadUInt8(), uint8_t(0x5A));
    QVERIFY(!in.IsFailed());
    QCOMPARE(in.Remaining(), size_t(0));
}

void tst_Archive::numbers()
{
    CArchive out;
    // The casts choose the field width: a plain 7 is an int and would not name the one-byte field.
    out << int32_t(-2) << uint32_t(0x818181) << uint16_t(0xBEEF) << uint8_t(7) << -1.0f
        << 10000000.0f;
    out.WriteTime(1600000000);
    // 23 bytes without padding: the first float starts at offset 4 + 4 + 2 + 1 = 11.
    const QByteArray expected = QByteArray::fromHex("feffffff" // int32 -2
                                                    "81818100" // u32 0x818181
                                                    "efbe"     // u16 0xBEEF
                                                    "07"       // u8 7
                                                    "000080bf" // float -1.0
                                                    "8096184b" // float 10000000.0
                                                    "00105e5f" // time 1600000000
    );
    QCOMPARE(Stored(out), expected);

    // The bytes carry no type marks, so the reads must follow the order of the writes.
    CArchive in(out.Buffer());
    QCOMPARE(in.ReadInt32(), -2);
    QCOMPARE(in.ReadUInt32(), 0x818181u);
    QCOMPARE(in.ReadUInt16(), uint16_t(0xBEEF));
    QCOMPARE(in.ReadUInt8(), uint8_t(7));
    QCOMPARE(in.ReadFloat(), -1.0f);
    QCOMPARE(in.ReadFloat(), 10000000.0f);
    QCOMPARE(in.ReadTime(), 1600000000);
    QVERIFY(!in.IsFailed());
}

void tst_Archive::nonCanonicalPrefixIsRead()
{
    // Other writers may use a longer form than needed; the length is what counts.
    const QByteArray bytes = QByteArray::fromHex("ff 0300 616263"          // word form, "abc"
                                                 "ff ffff 02000000 6465"); // long form, "de"
    // Both texts share one archive: the second read works only if the first consumed exactly 1 + 2
    // + 3 = 6 bytes.
    CArchive in(bytes.constData(), static_cast<size_t>(bytes.size()));
    QCOMPARE(in.ReadString(), std::string("abc"));
    QCOMPARE(in.ReadString(), std::string("de"));
    QVERIFY(!in.IsFailed());
}

void tst_Archive::damagedInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("read");
    QTest::newRow("empty int32") << QByteArray() << "int32";
    QTest::newRow("int32 of 3 bytes") << QByteArray::fromHex("010203") << "int32";
    QTest::newRow("u16 of 1 byte") << QByteArray::fromHex("01") << "u16";
    QTest::newRow("empty u8") << QByteArray() << "u8";
    QTest::newRow("float of 2 bytes") << QByteArray::fromHex("0000") << "float";
    QTest::newRow("empty text") << QByteArray() << "text";
    QTest::newRow("short text cut") << QByteArray::fromHex("05 61626364") << "text";
    QTest::newRow("word prefix cut") << QByteArray::fromHex("ff01") << "text";
    // The word 0001 is 0x0100, so 256 bytes are claimed and two are there.
    QTest::newRow("word text cut") << QByteArray::fromHex("ff 0001 6161") << "text";
    QTest::newRow("long prefix cut") << QByteArray::fromHex("ff ffff 0100") << "text";
    QTest::newRow("long length 2^31-1, nothing left")
        << QByteArray::fromHex("ff ffff ffffff7f") << "text";
    // 4294967295 is claimed with one byte left; as a signed 32-bit number it would be -1 and slip
    // past a plain "greater than what is left" check.
    QTest::newRow("long length all ones") << QByteArray::fromHex("ff ffff ffffffff 61") << "text";
    QTest::newRow("wide text marker") << QByteArray::fromHex("ff feff 00") << "text";
    QTest::newRow("block cut") << QByteArray::fromHex("0102") << "block";
}

void tst_Archive::damagedInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, read);
    CArchive in(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (read == "int32")
        QCOMPARE(in.ReadInt32(), 0);
    else if (read == "u16")
        QCOMPARE(in.ReadUInt16(), uint16_t(0));
    else if (read == "u8")
        QCOMPARE(in.ReadUInt8(), uint8_t(0));
    else if (read == "float")
        QCOMPARE(in.ReadFloat(), 0.0f);
    else if (read == "text")
        QVERIFY(in.ReadString().empty());
    else if (read == "block") {
        // Filled with ones so that the zeros checked below must come from the failed read.
        char block[4] = {1, 1, 1, 1};
        QCOMPARE(in.ReadBytes(block, sizeof block), 0);
        QCOMPARE(QByteArray(block, 4), QByteArray(4, '\0'));
    }
    QVERIFY(in.IsFailed());
    QVERIFY(!in.ErrorText().empty());
    // Holds even where bytes were left over, as in "short text cut": a failure gives up the rest
    // of the input.
    QCOMPARE(in.Remaining(), size_t(0));
}

void tst_Archive::failureIsSticky()
{
    // A text that claims 5 bytes where 3 are left: the read fails, and the 3 bytes are not
    // handed out as if they were the next field.
    const QByteArray bytes = QByteArray::fromHex("05 616263");
    CArchive in(bytes.constData(), static_cast<size_t>(bytes.size()));
    QVERIFY(in.ReadString().empty());
    QVERIFY(in.IsFailed());
    // A copy, taken before the later failures, because the first cause is the one that must be
    // kept.
    const std::string first = in.ErrorText();
    QCOMPARE(in.ReadUInt8(), uint8_t(0));
    QCOMPARE(in.ReadInt32(), 0);
    in.SetFailed("later failure");
    QCOMPARE(in.ErrorText(), first);
}

QTEST_GUILESS_MAIN(tst_Archive)
#include "tst_archive.moc"
