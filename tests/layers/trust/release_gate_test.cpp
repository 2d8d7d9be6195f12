// Who gets a release: the maker's share and halt against each till's own id.
#include "layers/trust/release_gate.h"
#include "layers/trust/till_id.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace
{

using release_gate::Asked;
using release_gate::Decision;
using release_gate::Gate;

// A fleet of a thousand tills with ids made as a till makes its own (random, 128 bits), from a
// fixed seed so that every run sees the same fleet.
const QStringList &fleet()
{
    // Built once on the first call and reused, because a function-local static is initialised a
    // single time. The fixed seed gives the same thousand ids on every run, which the early/late
    // search and the count bounds below rely on.
    static const QStringList ids = [] {
        QRandomGenerator random(2026);
        QStringList made;
        for (int n = 0; n < 1000; ++n) {
            // Four 32-bit words make 16 bytes, so each id is 32 hex characters.
            quint32 words[4];
            random.fillRange(words);
            made << QString::fromLatin1(
                QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
        }
        return made;
    }();
    return ids;
}

QString tillNumber(int n)
{
    // Valid for n from 0 to 999 only, the size of the fleet.
    return fleet().at(n);
}

// The tills of a fleet of a thousand that a share picks for a version.
QSet<int> picked(int percent, const QString &version)
{
    // Gathers the indices whose decision is Update at start with the gate not halted, so only the
    // share decides and a staff request never adds a till.
    QSet<int> tills;
    for (int n = 0; n < 1000; ++n) {
        if (release_gate::decide({percent, false}, tillNumber(n), version, Asked::AtStart) ==
            Decision::Update)
            tills.insert(n);
    }
    return tills;
}

TEST(ReleaseGate, TheShareThePromptAndTheStaffsOwnChoice)
{
    // A till whose place in release "260120" is known: found rather than assumed.
    QString early, late;
    // Stops once both ids are found. A position under 10 is inside a 10 % share and one of 50 or
    // more is outside it, as the first rows of the table confirm.
    for (int n = 0; n < 1000 && (early.isEmpty() || late.isEmpty()); ++n) {
        const double position = release_gate::tillPosition(tillNumber(n), QStringLiteral("260120"));
        if (position < 10 && early.isEmpty())
            early = tillNumber(n);
        if (position >= 50 && late.isEmpty())
            late = tillNumber(n);
    }
    // Each row holds a reference to early or late, which stay alive through the loop. The rows
    // show the order of rules: a halt wins even over staff, a staff request skips the share, and
    // otherwise the till's position is compared with the share.
    const struct {
        Gate gate;
        const QString &till;
        Asked asked;
        Decision decision;
    } cases[] = {
        {{100, false}, late, Asked::AtStart, Decision::Update},
        {{10, false}, early, Asked::AtStart, Decision::Update},
        {{10, false}, late, Asked::AtStart, Decision::NotYet},
        {{10, false}, late, Asked::ByStaff, Decision::Update},
        {{0, false}, early, Asked::AtStart, Decision::NotYet},
        {{0, false}, early, Asked::ByStaff, Decision::Update},
        {{100, true}, early, Asked::AtStart, Decision::Halted},
        {{100, true}, late, Asked::ByStaff, Decision::Halted},
        {{10, true}, early, Asked::ByStaff, Decision::Halted},
    };
    for (const auto &c : cases) {
        // Tags any failure with the row's gate, till and asker, since the rows have no names.
        SCOPED_TRACE(testing::Message()
                     << c.gate.rolloutPercent << "% halted " << c.gate.halted << " till "
                     << c.till.toStdString() << " by staff " << (c.asked == Asked::ByStaff));
        EXPECT_EQ(release_gate::decide(c.gate, c.till, QStringLiteral("260120"), c.asked), c.decision);
    }
    // A till without an id (its state folder could not be written) waits for the whole fleet.
    EXPECT_EQ(release_gate::decide({99, false}, {}, QStringLiteral("260120"), Asked::AtStart),
              Decision::NotYet);
    // With an empty id only a full 100 % share gives Update; 99 % still answers NotYet.
    EXPECT_EQ(release_gate::decide({100, false}, {}, QStringLiteral("260120"), Asked::AtStart),
              Decision::Update);
}

TEST(ReleaseGate, AThousandTillsSpreadEvenlyStayInAsTheShareGrowsAndEachReleasePicksItsOwn)
{
    const QSet<int> ten = picked(10, QStringLiteral("260120"));
    const QSet<int> fifty = picked(50, QStringLiteral("260120"));
    const QSet<int> all = picked(100, QStringLiteral("260120"));
    // At 10 % about 100 of 1000 tills are expected, within 15; at 50 % about 500, within 40.
    EXPECT_NEAR(ten.size(), 100, 15);
    EXPECT_NEAR(fifty.size(), 500, 40);
    EXPECT_EQ(all.size(), 1000);
    // QSet::contains with a set checks for a subset. Each till keeps its position for a version,
    // so raising the share only adds tills.
    EXPECT_TRUE(fifty.contains(ten)) << "a till in the first 10 % left the release at 50 %";
    const QSet<int> nextRelease = picked(10, QStringLiteral("260121"));
    EXPECT_NEAR(nextRelease.size(), 100, 15);
    // intersect changes the set it is called on, so it works on a copy of ten. Two independent 10
    // % picks share about 10 tills, well under 30.
    EXPECT_LT(QSet<int>(ten).intersect(nextRelease).size(), 30) << "the next release picked the same tills";
}

// Without rollout the share is 100. A rollout that is a string, over 100, negative, fractional or
// null gives 0. Only a halt of 1, as a number or the string "1", halts; 2 does not.
TEST(ReleaseGate, ReadsTheSignedMembersAndFailsSafeOnWhatItCannotRead)
{
    const struct {
        const char *document;
        int percent;
        bool halted;
    } cases[] = {
        {R"({})", 100, false},
        {R"({"rollout":10})", 10, false},
        {R"({"rollout":0,"halt":0})", 0, false},
        {R"({"rollout":100,"halt":1})", 100, true},
        {R"({"halt":"1"})", 100, true},
        {R"({"rollout":"50"})", 0, false},
        {R"({"rollout":101})", 0, false},
        {R"({"rollout":-5})", 0, false},
        {R"({"rollout":12.5})", 0, false},
        {R"({"rollout":null})", 0, false},
        {R"({"halt":2})", 100, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.document);
        const Gate gate = release_gate::readGate(*json_rules::parse(std::string_view(c.document)));
        EXPECT_EQ(gate.rolloutPercent, c.percent);
        EXPECT_EQ(gate.halted, c.halted);
    }
}

TEST(TillId, IsMadeOnceKeptAndAgreedOnByProgramsStartingTogether)
{
    QTemporaryDir state;
    // The folder does not exist yet, so tillId has to create it.
    const QString folder = state.filePath(QStringLiteral("Quorvel"));
    // Eight programs starting at once on a new till.
    QList<QString> ids(8);
    QList<QThread *> threads;
    for (int i = 0; i < ids.size(); ++i)
        threads << QThread::create([&ids, i, folder] { ids[i] = till_id::tillId(folder); });
    for (QThread *thread : threads)
        thread->start();
    // Each thread is waited for before it is deleted, and the ids are read only after all have
    // finished.
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    ASSERT_TRUE(till_id::isTillId(ids.first())) << ids.first().toStdString();
    for (const QString &id : ids)
        EXPECT_EQ(id, ids.first());
    EXPECT_EQ(till_id::tillId(folder), ids.first());
    // The folder must hold the single file till-id and nothing else.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("till-id")})
        << "a program left its unfinished id behind";

    // Another till makes another id; a torn file is made anew.
    QTemporaryDir other;
    EXPECT_NE(till_id::tillId(other.path()), ids.first());
    QFile torn(folder + QStringLiteral("/till-id"));
    ASSERT_TRUE(torn.open(QIODevice::WriteOnly));
    // Four hex characters are too short to pass isTillId, so the next call writes a new random id.
    torn.write("0f3a");
    torn.close();
    const QString remade = till_id::tillId(folder);
    EXPECT_TRUE(till_id::isTillId(remade));
    EXPECT_NE(remade, ids.first());
}

} // namespace
