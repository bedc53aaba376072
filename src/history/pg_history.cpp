#include "history/pg_history.hpp"

#include <libpq-fe.h>

#include <cctype>
#include <memory>

namespace trx::history {

namespace {

// Version 1: the entries, with the server's own number and the time each one arrived.
constexpr const char* k_schema_v1 = R"sql(
CREATE TABLE history_entries(
  id BIGSERIAL PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  time TEXT NOT NULL,
  station TEXT NOT NULL,
  user_name TEXT NOT NULL,
  program TEXT NOT NULL,
  serial BIGINT,
  kind TEXT NOT NULL,
  ok BOOLEAN NOT NULL,
  details JSONB NOT NULL,
  received TIMESTAMPTZ NOT NULL DEFAULT now());
CREATE INDEX history_entries_serial ON history_entries(serial, id);
)sql";

constexpr const char* k_columns = "SELECT id, uid, time, station, user_name, program, serial, "
                                  "kind, ok, details FROM history_entries ";

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

ResultPtr exec_params(pg_conn* c, const std::string& sql, const std::vector<std::string>& args) {
    std::vector<const char*> values;
    for (const std::string& a : args) {
        values.push_back(a.c_str());
    }
    return {PQexecParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                         nullptr, nullptr, 0),
            &PQclear};
}

bool fine(const ResultPtr& r) {
    const auto s = PQresultStatus(r.get());
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

Entry entry_of(const PGresult* r, int row) {
    auto text = [&](int col) { return std::string(PQgetvalue(r, row, col)); };
    Entry e;
    e.id = std::stoll(text(0));
    e.uid = text(1);
    e.time = text(2);
    e.station = text(3);
    e.user = text(4);
    e.program = text(5);
    if (PQgetisnull(r, row, 6) == 0) {
        e.serial = static_cast<std::uint32_t>(std::stoul(text(6)));
    }
    e.kind = parse_kind(text(7)).value_or(Kind::seen);
    e.ok = text(8) == "t";
    e.details = nlohmann::json::parse(text(9), nullptr, false);
    if (e.details.is_discarded()) {
        e.details = nlohmann::json::object();
    }
    return e;
}

std::string password_of(const std::string& conninfo) {
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
    PQfreemem(err);
    std::string pw;
    for (PQconninfoOption* o = opts; o != nullptr && o->keyword != nullptr; ++o) {
        if (std::string(o->keyword) == "password" && o->val != nullptr) {
            pw = o->val;
        }
    }
    PQconninfoFree(opts);
    return pw;
}

} // namespace

std::string without_password(std::string message, const std::string& conninfo) {
    const std::string pw = password_of(conninfo);
    if (pw.empty()) {
        return message;
    }
    for (auto at = message.find(pw); at != std::string::npos; at = message.find(pw, at + 3)) {
        message.replace(at, pw.size(), "***");
    }
    return message;
}

std::string redact_conninfo(const std::string& conninfo) {
    std::string out = conninfo;
    // URI: postgresql://user:password@host/...
    if (const auto scheme = out.find("://"); scheme != std::string::npos) {
        const auto start = scheme + 3;
        const auto at = out.find('@', start);
        const auto slash = out.find('/', start);
        if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
            if (const auto colon = out.find(':', start); colon != std::string::npos && colon < at) {
                out.replace(colon + 1, at - colon - 1, "***");
            }
        }
    }
    // password=... as a keyword or a URI parameter, quoted or not.
    std::string lower = out;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (auto at = lower.find("password"); at != std::string::npos;
         at = lower.find("password", at + 1)) {
        auto v = at + 8;
        while (v < out.size() && out[v] == ' ') {
            ++v;
        }
        if (v >= out.size() || out[v] != '=') {
            continue;
        }
        ++v;
        while (v < out.size() && out[v] == ' ') {
            ++v;
        }
        auto end = v;
        if (end < out.size() && out[end] == '\'') {
            ++end;
            while (end < out.size() && out[end] != '\'') {
                end += out[end] == '\\' ? 2 : 1;
            }
            end = std::min(end + 1, out.size());
        } else {
            while (end < out.size() && out[end] != ' ' && out[end] != '&') {
                ++end;
            }
        }
        out.replace(v, end - v, "***");
        lower.replace(v, end - v, "***");
    }
    return without_password(out, conninfo);
}

Result<std::unique_ptr<PgHistory>> PgHistory::open(const std::string& conninfo) {
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
    if (opts == nullptr) {
        std::string why = err != nullptr ? err : "cannot be read";
        PQfreemem(err);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) {
            why.pop_back();
        }
        return Error{ErrorKind::bad_input, "the history database's connection string " +
                                               redact_conninfo(conninfo) +
                                               " is malformed: " + without_password(why, conninfo)};
    }
    PQconninfoFree(opts);
    // A server that stops answering mid-transaction must not hold the queue for ever: the
    // kernel gives up on unacknowledged data, and the server on a statement, after a while.
    const char* keys[] = {"dbname",           "connect_timeout", "application_name",
                          "tcp_user_timeout", "keepalives_idle", "keepalives_interval",
                          "keepalives_count", "options",         nullptr};
    const std::string timeout = std::to_string(k_connect_timeout_s);
    const char* values[] = {conninfo.c_str(),
                            timeout.c_str(),
                            "trx81500",
                            "10000",
                            "5",
                            "2",
                            "3",
                            "-c statement_timeout=10000",
                            nullptr};
    pg_conn* c = PQconnectdbParams(keys, values, 1);
    std::unique_ptr<PgHistory> h(new PgHistory(c, conninfo));
    if (c == nullptr || PQstatus(c) != CONNECTION_OK) {
        return h->failure("cannot reach");
    }
    if (auto m = h->migrate(); !m) {
        return m.error();
    }
    return h;
}

PgHistory::~PgHistory() {
    PQfinish(conn_);
}

Error PgHistory::failure(const std::string& doing) const {
    std::string why = conn_ != nullptr ? PQerrorMessage(conn_) : "out of memory";
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) {
        why.pop_back();
    }
    for (char& c : why) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return {ErrorKind::local_file, doing + " the history database " + redact_conninfo(conninfo_) +
                                       ": " + without_password(why, conninfo_)};
}

Result<Done> PgHistory::command(const std::string& sql) {
    const ResultPtr r(PQexec(conn_, sql.c_str()), &PQclear);
    if (!fine(r)) {
        return failure("cannot use");
    }
    return Done{};
}

Result<Done> PgHistory::migrate() {
    // Quiet: "relation already exists" notices would reach stderr.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    if (auto b = command("BEGIN"); !b) {
        return b;
    }
    // One station at a time creates or migrates the schema.
    auto step = command("SELECT pg_advisory_xact_lock(81500);"
                        "CREATE TABLE IF NOT EXISTS history_schema(version INTEGER NOT NULL);");
    if (!step) {
        command("ROLLBACK");
        return step;
    }
    const ResultPtr r(PQexec(conn_, "SELECT max(version) FROM history_schema"), &PQclear);
    if (!fine(r)) {
        Error e = failure("cannot read");
        command("ROLLBACK");
        return e;
    }
    const int version = PQgetisnull(r.get(), 0, 0) != 0 ? 0 : std::stoi(PQgetvalue(r.get(), 0, 0));
    if (version > k_schema_version) {
        command("ROLLBACK");
        return Error{ErrorKind::local_file, "the history database " + redact_conninfo(conninfo_) +
                                                " has schema version " + std::to_string(version) +
                                                ", newer than this program's " +
                                                std::to_string(k_schema_version)};
    }
    const char* steps[] = {k_schema_v1};
    for (int v = version; v < k_schema_version; ++v) {
        if (auto s = command(steps[v]); !s) {
            command("ROLLBACK");
            return s;
        }
    }
    if (version < k_schema_version) {
        if (auto s = command("DELETE FROM history_schema; INSERT INTO history_schema VALUES(" +
                             std::to_string(k_schema_version) + ")");
            !s) {
            command("ROLLBACK");
            return s;
        }
    }
    return command("COMMIT");
}

Result<Done> PgHistory::add(std::span<const Entry> entries) {
    if (auto b = command("BEGIN"); !b) {
        return b;
    }
    for (const Entry& e : entries) {
        const ResultPtr r = exec_params(
            conn_,
            "INSERT INTO history_entries(uid, time, station, user_name, program, serial, kind, "
            "ok, details) VALUES($1, $2, $3, $4, $5, NULLIF($6, '')::BIGINT, $7, $8::BOOLEAN, "
            "$9::JSONB) ON CONFLICT (uid) DO NOTHING",
            {e.uid, e.time, e.station, e.user, e.program,
             e.serial ? std::to_string(*e.serial) : std::string(), std::string(kind_text(e.kind)),
             e.ok ? "true" : "false", e.details.dump()});
        if (!fine(r)) {
            Error err = failure("cannot write to");
            command("ROLLBACK");
            return err;
        }
    }
    return command("COMMIT");
}

Result<std::vector<Entry>> PgHistory::select(const std::string& where,
                                             const std::vector<std::string>& args) {
    const ResultPtr r = exec_params(conn_, k_columns + where, args);
    if (!fine(r)) {
        return failure("cannot read");
    }
    std::vector<Entry> out;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        out.push_back(entry_of(r.get(), row));
    }
    return out;
}

Result<std::vector<Entry>> PgHistory::list(const Query& query) {
    return select("WHERE ($1 = '' OR serial = NULLIF($1, '')::BIGINT) AND ($2 = '' OR time >= "
                  "$2) ORDER BY id",
                  {query.serial ? std::to_string(*query.serial) : std::string(), query.since});
}

Result<std::optional<Entry>> PgHistory::find(std::int64_t id) {
    auto found = select("WHERE id = $1::BIGINT", {std::to_string(id)});
    if (!found) {
        return found.error();
    }
    if (found->empty()) {
        return std::optional<Entry>{};
    }
    return std::optional<Entry>{found->front()};
}

} // namespace trx::history
