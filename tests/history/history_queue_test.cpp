// The queue that writes the history on its own thread: nothing is lost when a store fails,
// the central database gets every entry once and in order, and posting never waits.
#include "history/history_config.hpp"
#include "history/history_queue.hpp"
#include "history/pg_history.hpp"

#include "tests/history/history_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace trx::history {
namespace {

using namespace std::chrono_literals;
using test::TempFolder;
namespace fs = std::filesystem;

// The line's database in memory: it keeps each uid once, and can be out of reach or drop the
// connection after committing (so the sender never hears that it worked).
struct CentralState {
    std::mutex m;
    std::vector<Entry> rows;
    bool down = false;
    bool drop_after_commit = false;
    int adds = 0;
};

class MemoryCentral final : public HistoryStore {
public:
    explicit MemoryCentral(CentralState& s) : s_(s) {}
    Result<Done> add(std::span<const Entry> entries) override {
        const std::lock_guard lk(s_.m);
        ++s_.adds;
        if (s_.down) {
            return Error{ErrorKind::local_file, "server closed the connection"};
        }
        for (const Entry& e : entries) {
            const bool known = std::any_of(s_.rows.begin(), s_.rows.end(),
                                           [&](const Entry& r) { return r.uid == e.uid; });
            if (!known) {
                s_.rows.push_back(e);
            }
        }
        if (s_.drop_after_commit) {
            s_.drop_after_commit = false;
            return Error{ErrorKind::local_file, "connection lost"};
        }
        return Done{};
    }
    Result<std::vector<Entry>> list(const Query&) override {
        const std::lock_guard lk(s_.m);
        return s_.rows;
    }
    Result<std::optional<Entry>> find(std::int64_t) override { return std::optional<Entry>{}; }

private:
    CentralState& s_;
};

OpenLocal local_at(const fs::path& file) {
    return [file] { return SqliteHistory::open(file); };
}

OpenCentral central_of(CentralState& s) {
    return [&s]() -> Result<std::unique_ptr<HistoryStore>> {
        {
            const std::lock_guard lk(s.m);
            if (s.down) {
                return Error{ErrorKind::local_file, "could not connect to server"};
            }
        }
        return std::unique_ptr<HistoryStore>(std::make_unique<MemoryCentral>(s));
    };
}

QueueOptions quick(const fs::path& waiting = {}) {
    return {.retry = 20ms, .batch = 3, .waiting_file = waiting};
}

std::vector<std::string> uids(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries) {
        out.push_back(e.uid);
    }
    return out;
}

TEST(HistoryQueue, WritesPostedEntriesInOrder) {
    const TempFolder dir;
    const auto entries = test::every_kind();
    {
        HistoryQueue q(local_at(dir.path() / "h.sqlite"), {}, quick());
        for (const Entry& e : entries) {
            q.post(e);
        }
        EXPECT_TRUE(q.flush(5s));
        EXPECT_EQ(q.trouble(), "");
    }
    auto h = SqliteHistory::open(dir.path() / "h.sqlite");
    ASSERT_TRUE(h);
    EXPECT_EQ(uids(*h.value()->list({})), uids(entries));
}

TEST(HistoryQueue, PostingDoesNotWaitForABlockedDatabase) {
    const TempFolder dir;
    std::atomic<bool> released{false};
    OpenLocal slow = [&]() {
        while (!released) {
            std::this_thread::sleep_for(1ms);
        }
        return SqliteHistory::open(dir.path() / "h.sqlite");
    };
    HistoryQueue q(slow, {}, quick());
    // Had post() waited for the writer, the writer would wait for ever for `released`.
    for (const Entry& e : test::every_kind()) {
        q.post(e);
    }
    released = true;
    EXPECT_TRUE(q.flush(5s));
}

TEST(HistoryQueue, ABrokenFileKeepsEntriesWaitingUntilTheNextStart) {
    const TempFolder dir;
    const fs::path file = dir.path() / "h.sqlite";
    const fs::path waiting = dir.path() / "waiting.jsonl";
    std::ofstream(file) << std::string(4096, 'x'); // damaged
    const auto entries = test::every_kind();
    {
        HistoryQueue q(local_at(file), {}, quick(waiting));
        for (const Entry& e : entries) {
            q.post(e);
        }
        EXPECT_FALSE(q.flush(2s));
        const std::string why = q.trouble();
        EXPECT_NE(why.find("the history is not being written"), std::string::npos);
        EXPECT_NE(why.find(file.string()), std::string::npos) << why;
    }
    ASSERT_TRUE(fs::exists(waiting));
    // Mended (here: replaced); the next start writes them, oldest first, and the waiting file
    // goes.
    fs::remove(file);
    {
        HistoryQueue q(local_at(file), {}, quick(waiting));
        EXPECT_TRUE(q.flush(5s));
    }
    EXPECT_FALSE(fs::exists(waiting));
    auto h = SqliteHistory::open(file);
    ASSERT_TRUE(h);
    const auto back = h.value()->list({});
    EXPECT_EQ(uids(*back), uids(entries));
    EXPECT_EQ(back->at(2).details, entries[2].details);
}

TEST(HistoryQueue, CentralDatabaseGetsEveryEntryOnceInOrderAfterAnOutage) {
    const TempFolder dir;
    CentralState central;
    const auto entries = test::every_kind();
    HistoryQueue q(local_at(dir.path() / "h.sqlite"), central_of(central), quick());
    q.post(entries[0]);
    q.post(entries[1]);
    EXPECT_TRUE(q.flush(5s));
    {
        const std::lock_guard lk(central.m);
        central.down = true;
    }
    for (std::size_t i = 2; i < 6; ++i) {
        q.post(entries[i]);
    }
    EXPECT_FALSE(q.flush(5s));
    EXPECT_NE(q.trouble().find("the entries wait"), std::string::npos) << q.trouble();
    {
        const std::lock_guard lk(central.m);
        EXPECT_EQ(central.rows.size(), 2U);
        central.down = false;
        central.drop_after_commit = true; // the first batch arrives, its answer does not
    }
    for (std::size_t i = 6; i < entries.size(); ++i) {
        q.post(entries[i]);
    }
    // The retry picks the queue up without anything new being posted.
    for (int i = 0; i < 200 && !q.flush(5s); ++i) {
    }
    EXPECT_EQ(q.trouble(), "");
    const std::lock_guard lk(central.m);
    EXPECT_EQ(uids(central.rows), uids(entries));
}

TEST(HistoryQueue, EntriesOfAnEarlierRunAreForwardedAtStart) {
    const TempFolder dir;
    const auto entries = test::every_kind();
    {
        auto h = SqliteHistory::open(dir.path() / "h.sqlite");
        ASSERT_TRUE(h);
        ASSERT_TRUE(h.value()->add(entries));
    }
    CentralState central;
    HistoryQueue q(local_at(dir.path() / "h.sqlite"), central_of(central), quick());
    EXPECT_TRUE(q.flush(5s));
    const std::lock_guard lk(central.m);
    EXPECT_EQ(uids(central.rows), uids(entries));
}

TEST(HistoryConnection, PasswordNeverShows) {
    EXPECT_EQ(redact_conninfo("postgresql://line:s3cret@db.example/history"),
              "postgresql://line:***@db.example/history");
    EXPECT_EQ(redact_conninfo("host=db user=line password=s3cret dbname=h"),
              "host=db user=line password=*** dbname=h");
    EXPECT_EQ(redact_conninfo("host=db password = 'a b\\' c' dbname=h"),
              "host=db password = *** dbname=h");
    EXPECT_EQ(redact_conninfo("postgresql://db/h?user=u&password=s3cret&sslmode=disable"),
              "postgresql://db/h?user=u&password=***&sslmode=disable");
    EXPECT_EQ(without_password("FATAL: role s3cret", "host=db password=s3cret"), "FATAL: role ***");
    EXPECT_EQ(redact_conninfo("host=db dbname=h"), "host=db dbname=h");
}

TEST(HistoryConnection, MalformedAndUnreachableServersAreErrorsWithoutPassword) {
    auto bad = PgHistory::open("host=db password=s3cret dbname='unterminated");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("malformed"), std::string::npos) << bad.error().message;
    EXPECT_EQ(bad.error().message.find("s3cret"), std::string::npos) << bad.error().message;
    // A port nothing listens on, on this machine: refused at once.
    auto nowhere = PgHistory::open("postgresql://u:s3cret@127.0.0.1:1/h");
    ASSERT_FALSE(nowhere);
    EXPECT_NE(nowhere.error().message.find("cannot reach"), std::string::npos);
    EXPECT_EQ(nowhere.error().message.find("s3cret"), std::string::npos) << nowhere.error().message;
}

TEST(HistoryConfig, FileVariableAndRefusedLines) {
    const TempFolder dir;
    auto none = read_history_config(dir.path(), nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->url, "");
    std::ofstream(dir.path() / k_config_file)
        << "# the line's database\nurl = host=db dbname=h  # comment\nstation = Line 2 / St 4\n";
    auto read = read_history_config(dir.path(), "TRX_TEST_HISTORY_URL_UNSET");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->url, "host=db dbname=h");
    EXPECT_EQ(read->station, "Line 2 / St 4");
    EXPECT_EQ(local_origin(*read, "p").station, "Line 2 / St 4");
    ::setenv("TRX_TEST_HISTORY_URL", "postgresql://other/h", 1);
    EXPECT_EQ(read_history_config(dir.path(), "TRX_TEST_HISTORY_URL")->url, "postgresql://other/h");
    ::unsetenv("TRX_TEST_HISTORY_URL");
    std::ofstream(dir.path() / k_config_file) << "url = x\npasword = y\n";
    auto wrong = read_history_config(dir.path(), nullptr);
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().message.find("line 2"), std::string::npos);
}

} // namespace
} // namespace trx::history
