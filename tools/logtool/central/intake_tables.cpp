// The chain's schema: made, brought up to date, guarded and granted.
#include "central/intake_tables.h"

#include "central/office_schema.h"

namespace talvorin {

namespace {

// The first key of the push's advisory locks ("talv"); the second is 0 for
// the set-up and the hash of the branch's name for a push.
constexpr const char* kLockTables = "SELECT pg_advisory_xact_lock(1952541814, 0)";

// A constraint added where it is missing, so that a set-up run again does not
// check every row of a large table again.
std::string AddConstraint(const std::string& table, const std::string& name, const std::string& definition)
{
    return "DO $setup$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = '" + name +
           "' AND conrelid = '" + table + "'::regclass) THEN ALTER TABLE " + table + " ADD CONSTRAINT " + name + " " +
           definition + "; END IF; END $setup$";
}

// What a function that runs with the admin's rights looks names up in: the
// catalogue first, the session's temporary objects last.
constexpr const char* kDefiner = " SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp";

// Branch names: 1 to 64 characters, trimmed, NFC, without C0, DEL or C1.
constexpr const char* kBranchNameRules =
    "CHECK (char_length(name) BETWEEN 1 AND 64 AND name = btrim(name, E' \\t\\u00a0\\u3000')"
    " AND name IS NFC NORMALIZED AND name !~ '[\\x01-\\x1f\\x7f-\\x9f]')";

// The amount where it reads as a number: digits with an optional £, thousands
// commas and pence.
constexpr const char* kAmountValue =
    "numeric GENERATED ALWAYS AS (CASE WHEN amount ~ '^\\s*£?\\s*[0-9]{1,3}(,?[0-9]{3})*(\\.[0-9]{1,2})?\\s*$'"
    " THEN replace(replace(amount, '£', ''), ',', '')::numeric END) STORED";

std::vector<std::string> MakeStatements()
{
    std::vector<std::string> s;
    s.push_back("DO $setup$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'counters') THEN"
                " CREATE ROLE counters NOLOGIN; END IF; END $setup$");
    s.push_back("CREATE EXTENSION IF NOT EXISTS pg_trgm");

    // The tables, as today's push made them where they are missing; what
    // came later is added below, so that both ways end the same.
    s.push_back("CREATE TABLE IF NOT EXISTS branch (name text PRIMARY KEY, role text NOT NULL)");
    s.push_back("CREATE TABLE IF NOT EXISTS intake_log ("
                " log_id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
                " branch text NOT NULL,"
                " first_record bytea NOT NULL,"
                " second_record bytea,"
                " file_name text NOT NULL,"
                " file_key text NOT NULL,"
                " sent_to bigint NOT NULL DEFAULT 0,"
                " sent_lines bigint NOT NULL DEFAULT 0,"
                " sent_records bigint NOT NULL DEFAULT 0,"
                " sent_digest bytea NOT NULL,"
                " first_pushed timestamptz NOT NULL DEFAULT now(),"
                " last_pushed timestamptz NOT NULL DEFAULT now())");
    s.push_back("CREATE TABLE IF NOT EXISTS intake_record ("
                " log_id bigint NOT NULL,"
                " log_offset bigint NOT NULL,"
                " log_line bigint,"
                " branch text NOT NULL,"
                " date text NOT NULL,"
                " customer text NOT NULL,"
                " item text NOT NULL,"
                " amount text NOT NULL,"
                " intake_date date,"
                " raw bytea NOT NULL)");
    // Tables made by a counter's role under an older set-up become the admin's.
    for (const char* table : {"branch", "intake_log", "intake_record"})
        s.push_back(std::string("DO $setup$ BEGIN IF (SELECT relowner <> (SELECT oid FROM pg_roles WHERE rolname = current_user)"
                                " FROM pg_class WHERE oid = '") + table + "'::regclass) THEN ALTER TABLE " + table +
                    " OWNER TO CURRENT_USER; END IF; END $setup$");
    // The database too, where the admin may take it: its owner owns the
    // schema, and could drop the tables.
    s.push_back("DO $setup$ BEGIN IF (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) AND"
                " (SELECT datdba FROM pg_database WHERE datname = current_database()) <>"
                " (SELECT oid FROM pg_roles WHERE rolname = current_user) THEN"
                " EXECUTE format('ALTER DATABASE %I OWNER TO CURRENT_USER', current_database()); END IF; END $setup$");
    s.push_back("ALTER TABLE intake_record ADD COLUMN IF NOT EXISTS amount_value " + std::string(kAmountValue));
    s.push_back("ALTER TABLE intake_record ADD COLUMN IF NOT EXISTS received_at timestamptz");
    s.push_back("ALTER TABLE intake_record ALTER COLUMN received_at SET DEFAULT now()");
    s.push_back("ALTER TABLE intake_record ADD COLUMN IF NOT EXISTS log_line bigint");

    // The branches an older push sent, pushed by the admin until registered.
    s.push_back("INSERT INTO branch (name, role) SELECT DISTINCT branch, current_user FROM intake_log"
                " ON CONFLICT DO NOTHING");
    s.push_back(AddConstraint("branch", "branch_name_rules", kBranchNameRules));
    s.push_back(AddConstraint("intake_log", "intake_log_branch_fkey",
                              "FOREIGN KEY (branch) REFERENCES branch (name) ON UPDATE CASCADE"));
    s.push_back(AddConstraint("intake_log", "intake_log_marks",
                              "CHECK (sent_to >= 0 AND sent_lines >= 0 AND sent_records BETWEEN 0 AND sent_lines)"));
    s.push_back(AddConstraint("intake_log", "intake_log_of_branch", "UNIQUE (log_id, branch)"));
    s.push_back(AddConstraint("intake_record", "intake_record_pkey", "PRIMARY KEY (log_id, log_offset)"));
    // One key to the log covers the branch too: the log's branch is a branch.
    s.push_back(AddConstraint("intake_record", "intake_record_log_fkey",
                              "FOREIGN KEY (log_id, branch) REFERENCES intake_log (log_id, branch) ON UPDATE CASCADE"));
    s.push_back(AddConstraint("intake_record", "intake_record_offset", "CHECK (log_offset >= 0)"));
    s.push_back(AddConstraint("intake_record", "intake_record_line", "CHECK (log_line >= 1)"));
    s.push_back("CREATE INDEX IF NOT EXISTS intake_log_branch ON intake_log (branch)");
    s.push_back("CREATE INDEX IF NOT EXISTS intake_log_file_key ON intake_log (file_key)");
    // Where a record was sent before: how a copy of a log is found.
    s.push_back("CREATE INDEX IF NOT EXISTS intake_record_raw ON intake_record USING hash (raw)");

    // What a login role may do with a branch.
    s.push_back("CREATE OR REPLACE FUNCTION intake_branch_state(branch_name text) RETURNS text LANGUAGE sql STABLE" +
                std::string(kDefiner) +
                " AS $fn$ SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM branch WHERE name = branch_name) THEN 'none'"
                " WHEN EXISTS (SELECT 1 FROM branch b JOIN pg_roles r ON r.rolname = b.role"
                "  WHERE b.name = branch_name AND pg_has_role(session_user, r.oid, 'MEMBER')) THEN 'mine'"
                " ELSE 'other' END $fn$");
    s.push_back("CREATE OR REPLACE FUNCTION intake_may_push(branch_name text) RETURNS boolean LANGUAGE sql STABLE" +
                std::string(kDefiner) + " AS $fn$ SELECT intake_branch_state(branch_name) = 'mine' $fn$");

    // The records of a statement: each of a log the role may push, each
    // received now. Row-level security does not work with COPY, and a row
    // trigger would cost as much as the COPY itself; this looks at the
    // statement's new rows once.
    s.push_back("CREATE OR REPLACE FUNCTION intake_record_guard() RETURNS trigger LANGUAGE plpgsql" +
                std::string(kDefiner) +
                " AS $fn$ DECLARE refused record; BEGIN"
                " SELECT n.log_id, l.branch, n.forged INTO refused"
                "  FROM (SELECT log_id, bool_or(received_at IS DISTINCT FROM now()) AS forged FROM new_rows GROUP BY log_id) n"
                "  LEFT JOIN intake_log l USING (log_id)"
                "  WHERE n.forged OR l.branch IS NULL OR NOT intake_may_push(l.branch) LIMIT 1;"
                " IF NOT FOUND THEN RETURN NULL; END IF;"
                " IF refused.forged THEN RAISE EXCEPTION 'received_at is the server''s to set' USING ERRCODE = '42501'; END IF;"
                " RAISE EXCEPTION 'role % may not push records of branch %', session_user, coalesce(refused.branch, '(none)')"
                "  USING ERRCODE = '42501';"
                " END $fn$");
    s.push_back("CREATE OR REPLACE TRIGGER intake_record_guard AFTER INSERT ON intake_record"
                " REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION intake_record_guard()");

    // A log's branch and first records are fixed, its mark never goes back;
    // its branch moves only with a rename of the branch itself.
    s.push_back("CREATE OR REPLACE FUNCTION intake_log_guard() RETURNS trigger LANGUAGE plpgsql" +
                std::string(kDefiner) +
                " AS $fn$ BEGIN"
                " IF TG_OP = 'INSERT' THEN"
                "  IF NOT intake_may_push(NEW.branch) THEN"
                "   RAISE EXCEPTION 'role % may not push branch %', session_user, NEW.branch USING ERRCODE = '42501'; END IF;"
                "  IF NEW.sent_to <> 0 OR NEW.sent_lines <> 0 OR NEW.sent_records <> 0 THEN"
                "   RAISE EXCEPTION 'a log begins with nothing sent' USING ERRCODE = '42501'; END IF;"
                "  RETURN NEW;"
                " END IF;"
                " IF NEW.branch IS DISTINCT FROM OLD.branch AND EXISTS (SELECT 1 FROM branch WHERE name = OLD.branch) THEN"
                "  RAISE EXCEPTION 'a log''s branch is fixed (talvorin-log setup --rename renames a branch)'"
                "  USING ERRCODE = '42501'; END IF;"
                " IF NEW.log_id <> OLD.log_id OR NEW.first_record <> OLD.first_record"
                "  OR (OLD.second_record IS NOT NULL AND NEW.second_record IS DISTINCT FROM OLD.second_record)"
                "  OR NEW.first_pushed <> OLD.first_pushed THEN"
                "  RAISE EXCEPTION 'a log''s first records are fixed' USING ERRCODE = '42501'; END IF;"
                " IF NEW.sent_to < OLD.sent_to OR NEW.sent_lines < OLD.sent_lines OR NEW.sent_records < OLD.sent_records THEN"
                "  RAISE EXCEPTION 'a log''s sent mark never goes back' USING ERRCODE = '42501'; END IF;"
                " RETURN NEW;"
                " END $fn$");
    s.push_back("CREATE OR REPLACE TRIGGER intake_log_guard BEFORE INSERT OR UPDATE ON intake_log"
                " FOR EACH ROW EXECUTE FUNCTION intake_log_guard()");
    // A shop's role sees its own logs; a role that is no counter's and was
    // given SELECT (the back office) sees them all.
    s.push_back("ALTER TABLE intake_log ENABLE ROW LEVEL SECURITY");
    s.push_back("DROP POLICY IF EXISTS own_branch ON intake_log");
    s.push_back("CREATE POLICY own_branch ON intake_log USING (intake_may_push(branch)) WITH CHECK (intake_may_push(branch))");
    s.push_back("DROP POLICY IF EXISTS readers ON intake_log");
    s.push_back("CREATE POLICY readers ON intake_log FOR SELECT USING (NOT pg_has_role(session_user, 'counters', 'MEMBER'))");

    // A new log of a push that is another's: the same file under another
    // branch, a copy of records sent before, or one record that may begin one.
    s.push_back("CREATE OR REPLACE FUNCTION intake_log_elsewhere(branch_name text, first_line bytea, second_line bytea,"
                " key text) RETURNS TABLE (held_by text, file_name text, how text) LANGUAGE sql STABLE" +
                std::string(kDefiner) +
                " AS $fn$"
                " (SELECT l.branch, l.file_name, 'file' FROM intake_log l"
                "  WHERE key <> '' AND l.file_key = key AND l.branch <> branch_name LIMIT 1)"
                " UNION ALL"
                " (SELECT l.branch, l.file_name, CASE WHEN second_line IS NULL THEN 'first' ELSE 'copy' END"
                "  FROM intake_record r JOIN intake_log l USING (log_id)"
                "  WHERE r.raw = first_line AND (second_line IS NULL OR (SELECT n.raw FROM intake_record n"
                "   WHERE n.log_id = r.log_id AND n.log_offset > r.log_offset ORDER BY n.log_offset LIMIT 1) = second_line)"
                "  LIMIT 1)"
                " $fn$");

    // Rights: nothing for anyone but what is given here.
    s.push_back("REVOKE ALL ON branch, intake_log, intake_record FROM PUBLIC");
    s.push_back("REVOKE ALL ON FUNCTION intake_record_guard(), intake_log_guard() FROM PUBLIC");
    s.push_back("GRANT USAGE ON SCHEMA public TO counters");
    s.push_back("GRANT INSERT (log_id, log_offset, log_line, branch, date, customer, item, amount, intake_date, raw)"
                " ON intake_record TO counters");
    s.push_back("GRANT SELECT, INSERT (branch, first_record, file_name, file_key, sent_digest),"
                " UPDATE (sent_to, sent_lines, sent_records, sent_digest, file_name, file_key, second_record, last_pushed)"
                " ON intake_log TO counters");

    // What each table and column holds, as talvorin-log(1) tells it.
    s.push_back("COMMENT ON TABLE branch IS 'One row per shop of the chain: its name and the login role that pushes its logs"
                " (talvorin-log setup --branch NAME --role ROLE)'");
    s.push_back("COMMENT ON COLUMN branch.name IS 'The branch name: 1 to 64 characters, trimmed, NFC, no control characters'");
    s.push_back("COMMENT ON COLUMN branch.role IS 'The login role allowed to push this branch (a member of counters)'");
    s.push_back("COMMENT ON TABLE intake_log IS 'One row per log file of a branch, and how far it is sent'");
    const char* log_columns[][2] = {
        {"log_id", "The log''s number, given by the database"},
        {"branch", "The branch the log belongs to; fixed"},
        {"first_record", "The first line of the log with its CR LF; fixed"},
        {"second_record", "The second line with its CR LF, once sent; then fixed"},
        {"file_name", "The full name of the file last pushed from"},
        {"file_key", "The machine and the file itself (device, inode, birth), whatever its name; empty where the file system keeps no birth time"},
        {"sent_to", "The byte offset after the last line sent or passed over; never goes back"},
        {"sent_lines", "The lines before sent_to"},
        {"sent_records", "The records before sent_to"},
        {"sent_digest", "SHA-256 of the bytes before sent_to"},
        {"first_pushed", "When the log was first pushed"},
        {"last_pushed", "When it was last pushed"},
    };
    for (const auto& [column, text] : log_columns)
        s.push_back(std::string("COMMENT ON COLUMN intake_log.") + column + " IS '" + text + "'");
    s.push_back("COMMENT ON TABLE intake_record IS 'One row per record of every branch''s logs, each exactly once'");
    const char* record_columns[][2] = {
        {"log_id", "The log the record is in (intake_log)"},
        {"log_offset", "The byte offset where the record begins in its log"},
        {"log_line", "The record''s line in its log, from 1; NULL for records pushed before setup added it"},
        {"branch", "The branch of its log"},
        {"date", "The date answer, in UTF-8 as the export shows it"},
        {"customer", "The customer answer"},
        {"item", "The item answer"},
        {"amount", "The amount answer"},
        {"amount_value", "The amount where it reads as a number (digits, an optional pound sign, commas, pence), else NULL"},
        {"intake_date", "The date answer where it reads as a month-day-year date, else NULL"},
        {"raw", "The record as the log holds it, its CR LF included"},
        {"received_at", "When the database received the record; NULL for records received before setup added it"},
    };
    for (const auto& [column, text] : record_columns)
        s.push_back(std::string("COMMENT ON COLUMN intake_record.") + column + " IS '" + text + "'");

    // The back office's part: its fold, search indexes, audit and role.
    for (const std::string& statement : OfficeSchemaStatements()) s.push_back(statement);
    return s;
}

}  // namespace

const std::vector<std::string>& SchemaStatements()
{
    static const std::vector<std::string> statements = MakeStatements();
    return statements;
}

bool SetUpSchema(Database& database)
{
    if (!database.Run("BEGIN") || !database.Run(kLockTables)) return false;
    for (const std::string& statement : SchemaStatements())
        if (!database.Run(statement.c_str())) return false;
    return database.Run("COMMIT");
}

bool BeginBatch(Database& database) { return database.Run("BEGIN ISOLATION LEVEL READ COMMITTED"); }

bool BeginLook(Database& database)
{
    // The moment is the first query's: taken at once, before the log is read.
    return database.Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY") && database.Run("SELECT 1");
}

bool ReadSchemaState(Database& database, SchemaState& state)
{
    QueryRows rows;
    if (!database.Query("SELECT to_regclass('intake_log') IS NOT NULL, to_regclass('branch') IS NOT NULL"
                        " AND to_regprocedure('intake_branch_state(text)') IS NOT NULL"
                        // the last column a set-up added: the push writes it
                        " AND EXISTS (SELECT FROM pg_attribute WHERE attrelid = to_regclass('intake_record')"
                        " AND attname = 'log_line' AND NOT attisdropped)",
                        {}, rows) ||
        rows.count() != 1)
        return false;
    state = !rows.Bool(0, 0) ? SchemaState::Missing : rows.Bool(0, 1) ? SchemaState::Current : SchemaState::Older;
    return true;
}

}  // namespace talvorin
