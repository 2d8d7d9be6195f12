// The bytes a printer sends back, told apart: real-time answers in the order asked, the processed
// marker, and bytes that answer nothing.
#include "layers/escpos/response_reader.h"

#include <gtest/gtest.h>

using namespace escpos;
using Kind = ResponseReader::Kind;
using Answer = ResponseReader::Answer;

namespace
{

std::vector<Answer> feedPieces(ResponseReader &reader, const QByteArray &bytes, qsizetype piece)
{
    std::vector<Answer> answers;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        const std::vector<Answer> some = reader.feed(bytes.mid(at, piece));
        answers.insert(answers.end(), some.begin(), some.end());
    }
    return answers;
}

} // namespace

TEST(EscposResponseReader, AnswersAreToldApartWholeOrInPieces)
{
    const struct {
        const char *name;
        std::vector<int> realTime; // asked, in order
        int markers;
        QByteArray bytes;
        std::vector<Answer> expected;
        int realTimePending;
        int markersAnswered;
    } cases[] = {
        {"status of a ready printer",
         {1, 2, 4},
         0,
         QByteArray::fromHex("121212"),
         {{Kind::RealTime, 1, 0x12}, {Kind::RealTime, 2, 0x12}, {Kind::RealTime, 4, 0x12}},
         0,
         0},
        {"the marker before the status asked after it",
         {2, 4},
         1,
         QByteArray::fromHex("001612"),
         {{Kind::Marker, 0, 0x00}, {Kind::RealTime, 2, 0x16}, {Kind::RealTime, 4, 0x12}},
         0,
         1},
        {"the marker between two answers",
         {2, 4},
         1,
         QByteArray::fromHex("120312"),
         {{Kind::RealTime, 2, 0x12}, {Kind::Marker, 0, 0x03}, {Kind::RealTime, 4, 0x12}},
         0,
         1},
        {"nothing asked",
         {},
         0,
         QByteArray::fromHex("1200"),
         {{Kind::Stray, 0, 0x12}, {Kind::Stray, 0, 0x00}},
         0,
         0},
        {"XON and XOFF answer nothing",
         {1},
         1,
         QByteArray::fromHex("11131a"),
         {{Kind::Stray, 0, 0x11}, {Kind::Stray, 0, 0x13}, {Kind::RealTime, 1, 0x1a}},
         0,
         0},
        {"more answers than asked",
         {1},
         1,
         QByteArray::fromHex("12120000"),
         {{Kind::RealTime, 1, 0x12}, {Kind::Stray, 0, 0x12}, {Kind::Marker, 0, 0x00}, {Kind::Stray, 0, 0x00}},
         0,
         1},
        {"an answer still to come", {1, 2}, 1, QByteArray::fromHex("12"), {{Kind::RealTime, 1, 0x12}}, 1, 0},
    };
    for (const auto &c : cases)
        for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(64)}) {
            ResponseReader reader;
            for (const int n : c.realTime)
                reader.realTimeAsked(n);
            for (int i = 0; i < c.markers; ++i)
                reader.markerAsked();
            EXPECT_EQ(feedPieces(reader, c.bytes, piece), c.expected) << c.name << ", pieces of " << piece;
            EXPECT_EQ(reader.realTimePending(), c.realTimePending) << c.name;
            EXPECT_EQ(reader.markersAnswered(), c.markersAnswered) << c.name;
            EXPECT_EQ(reader.markersPending(), c.markers - c.markersAnswered) << c.name;
        }
}

TEST(EscposResponseReader, TheStatusGathersTheAnswers)
{
    ResponseReader reader;
    for (const int n : {1, 2, 4})
        reader.realTimeAsked(n);
    reader.markerAsked();
    // Offline; the cover open; paper near its end; then the marker says paper adequate.
    reader.feed(QByteArray::fromHex("1a16"));
    reader.feed(QByteArray::fromHex("1e"));
    PrinterStatus expected;
    expected.offline = true;
    expected.coverOpen = true;
    expected.paperNearEnd = true;
    EXPECT_EQ(reader.status(), expected);
    reader.feed(QByteArray::fromHex("9900"));
    expected.paperNearEnd = false;
    EXPECT_EQ(reader.status(), expected);
    EXPECT_EQ(reader.markersAnswered(), 1);
    EXPECT_EQ(reader.strayBytes(), 1);
}
