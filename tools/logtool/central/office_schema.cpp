// The back office's statements for the central database.
#include "central/office_schema.h"

#include "forms/pc_fold.h"

namespace talvorin {

namespace {

// A literal for SQL: in single quotes, a quote doubled (standard_conforming_strings
// is on from PostgreSQL 9.1, so a backslash is itself).
std::string Literal(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// The characters of UTF-8 `text`, each as its bytes.
std::vector<std::string> Characters(const std::string& text)
{
    std::vector<std::string> characters;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 || characters.empty()) characters.emplace_back();
        characters.back() += c;
    }
    return characters;
}

// The fold as SQL. translate() walks its whole list for each character, about
// 10 us a record here; so ASCII, where the fold is A-Z to a-z, goes through
// lower() under the C collation (ASCII only, whatever the database's locale),
// and only a text holding other characters through translate() with the rest.
std::string FoldBody(const SqlTranslate& fold)
{
    const std::vector<std::string> from = Characters(fold.from);
    const std::vector<std::string> to = Characters(fold.to);
    SqlTranslate ascii, other;
    for (size_t i = 0; i < from.size(); ++i) {
        const std::string target = i < to.size() ? to[i] : "";
        SqlTranslate& list = from[i].size() == 1 && target.size() == 1 ? ascii : other;
        list.from += from[i];
        list.to += target;
    }
    const std::string ascii_fold = ascii.from == "ABCDEFGHIJKLMNOPQRSTUVWXYZ" && ascii.to == "abcdefghijklmnopqrstuvwxyz"
                                       ? "lower($1 COLLATE \"C\")"
                                       : "pg_catalog.translate($1, " + Literal(ascii.from) + ", " + Literal(ascii.to) + ")";
    return "SELECT CASE WHEN octet_length($1) = char_length($1) THEN " + ascii_fold + " ELSE pg_catalog.translate(" +
           ascii_fold + ", " + Literal(other.from) + ", " + Literal(other.to) + ") END";
}

// The characters that `compact` drops (those of its list beyond the end of
// its `to`), taken out of office_text's item, which is folded already.
std::string CompactBody(const SqlTranslate& compact)
{
    const std::vector<std::string> from = Characters(compact.from);
    std::string gaps;
    for (size_t i = Characters(compact.to).size(); i < from.size(); ++i) gaps += from[i];
    return "SELECT pg_catalog.translate(office_item_text($1), " + Literal(gaps) + ", '')";
}

// A text function of one argument that the folded answers are made through.
// Made when missing; when a new version brings another body, replaced, and
// what holds what the old one gave made anew: the column office_text and the
// indexes over it dropped, the folded names emptied (both made again below).
std::string FoldingFunction(const std::string& name, const std::string& body)
{
    return "DO $office$ BEGIN"
           " IF NOT EXISTS (SELECT FROM pg_proc WHERE proname = " + Literal(name) +
           "  AND pronamespace = current_schema()::regnamespace AND prosrc = " + Literal(body) + ") THEN"
           "  CREATE OR REPLACE FUNCTION " + name + "(text) RETURNS text"
           "   LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS " + Literal(body) + ";"
           "  ALTER TABLE intake_record DROP COLUMN IF EXISTS office_text;"
           "  IF to_regclass('office_customer_name') IS NOT NULL THEN TRUNCATE office_customer_name; END IF;"
           " END IF;"
           " END $office$";
}

// A function that runs with its owner's rights looks names up in the schema of
// the tables alone, with the session's temporary tables last: else the office's
// role could put a temporary office_audit of its own in the function's way.
std::string PinSearchPath(const std::string& function)
{
    return "DO $office$ BEGIN EXECUTE format('ALTER FUNCTION " + function +
           " SET search_path = %I, pg_temp', current_schema()); END $office$";
}

// The parts of office_text, and the way it is made from the answers.
const std::vector<std::string>& TextFunctions()
{
    static const std::vector<std::string> statements = {
        "CREATE OR REPLACE FUNCTION office_answers(text, text, text, text) RETURNS text"
        " LANGUAGE sql IMMUTABLE PARALLEL SAFE"
        " AS $office$ SELECT office_fold(chr(1) || $1 || chr(1) || $2 || chr(1) || $3 || chr(1) || $4 || chr(1)) $office$",
        "CREATE OR REPLACE FUNCTION office_customer_text(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE"
        " AS $office$ SELECT split_part($1, chr(1), 3) $office$",
        "CREATE OR REPLACE FUNCTION office_item_text(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE"
        " AS $office$ SELECT split_part($1, chr(1), 4) $office$",
    };
    return statements;
}

const std::vector<std::string>& Statements()
{
    static const std::vector<std::string> statements = {
        // The four answers folded as one text, each between two separators (code
        // 1 stands in no answer: the push writes it as its glyph), so that a word
        // found in it is found in one answer, and a quoted text between two
        // separators is one whole answer. Kept in the record (office_text), so
        // that a search folds nothing; the customer and the item are its parts.
        "ALTER TABLE intake_record ADD COLUMN IF NOT EXISTS office_text text"
        " GENERATED ALWAYS AS (office_answers(date, customer, item, amount)) STORED",
        "COMMENT ON COLUMN intake_record.office_text IS 'The four answers folded (case and accents) between"
        " separators, made by the database, for the back office''s searches'",

        // The order of every list, newest first and undated last, as one key
        // that a cursor compares with: an undated record is older than any date.
        "CREATE INDEX IF NOT EXISTS office_record_order ON intake_record"
        " (coalesce(intake_date, '-infinity'::date) DESC, log_id DESC, log_offset DESC)",
        "CREATE INDEX IF NOT EXISTS office_record_branch_order ON intake_record"
        " (branch, coalesce(intake_date, '-infinity'::date) DESC, log_id DESC, log_offset DESC)",
        // A customer's records in that order, so that a page of them reads its
        // rows alone; it stands in for an earlier index of the name alone.
        "CREATE INDEX IF NOT EXISTS office_record_customer_order ON intake_record (office_customer_text(office_text),"
        " coalesce(intake_date, '-infinity'::date) DESC, log_id DESC, log_offset DESC)",
        "DROP INDEX IF EXISTS office_record_customer",
        "CREATE INDEX IF NOT EXISTS office_record_item ON intake_record (office_item_text(office_text))",
        "CREATE INDEX IF NOT EXISTS office_record_words ON intake_record USING gin (office_text gin_trgm_ops)",
        "CREATE INDEX IF NOT EXISTS office_record_customer_words ON intake_record"
        " USING gin (office_customer_text(office_text) gin_trgm_ops)",
        "CREATE INDEX IF NOT EXISTS office_record_item_words ON intake_record"
        " USING gin (office_item_text(office_text) gin_trgm_ops)",
        "CREATE INDEX IF NOT EXISTS office_record_serial ON intake_record"
        " USING gin (office_compact(office_text) gin_trgm_ops)",
        // A record by its place, for its page and its neighbours; the primary key
        // (log_id, log_offset), where the table has one, serves already.
        "DO $office$ BEGIN"
        " IF NOT EXISTS (SELECT FROM pg_index WHERE indrelid = 'intake_record'::regclass"
        "  AND indkey[0] = (SELECT attnum FROM pg_attribute WHERE attrelid = 'intake_record'::regclass"
        "   AND attname = 'log_id')"
        "  AND indkey[1] = (SELECT attnum FROM pg_attribute WHERE attrelid = 'intake_record'::regclass"
        "   AND attname = 'log_offset'))"
        " THEN CREATE INDEX office_record_place ON intake_record (log_id, log_offset);"
        " END IF; END $office$",

        // Every customer's name once, folded, for the names like the one asked
        // for; kept up by each push through a trigger over the rows it brought.
        "CREATE TABLE IF NOT EXISTS office_customer_name (name text PRIMARY KEY)",
        "CREATE INDEX IF NOT EXISTS office_customer_name_similar ON office_customer_name"
        " USING gin (name gin_trgm_ops)",
        // The few names holding more than ASCII apart: the office asks for
        // them at pg_trgm's own threshold, and for the others at a higher one.
        "CREATE INDEX IF NOT EXISTS office_customer_name_other ON office_customer_name"
        " USING gin (name gin_trgm_ops) WHERE octet_length(name) <> char_length(name)",
        "CREATE OR REPLACE FUNCTION office_note_customer_names() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER"
        " AS $office$ BEGIN"
        " INSERT INTO office_customer_name (name) SELECT DISTINCT office_customer_text(office_text) FROM new_rows"
        " ON CONFLICT DO NOTHING;"
        " RETURN NULL; END $office$",
        PinSearchPath("office_note_customer_names()"),
        "REVOKE ALL ON FUNCTION office_note_customer_names() FROM PUBLIC",
        "CREATE OR REPLACE TRIGGER office_customer_names AFTER INSERT ON intake_record"
        " REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION office_note_customer_names()",
        "INSERT INTO office_customer_name (name) SELECT DISTINCT office_customer_text(office_text) FROM intake_record"
        " ON CONFLICT DO NOTHING",

        // What the office was asked and by whom. The office's role reads it and
        // adds to it through office_write_audit alone: no UPDATE, DELETE or
        // TRUNCATE, and the time and the database role are the server's.
        "CREATE TABLE IF NOT EXISTS office_audit ("
        " entry_id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
        " written_at timestamptz NOT NULL DEFAULT now(),"
        " database_role text NOT NULL DEFAULT session_user,"
        " user_name text NOT NULL CHECK (length(user_name) <= 256),"
        " user_role text NOT NULL CHECK (length(user_role) <= 64),"
        " case_reference text NOT NULL CHECK (length(case_reference) <= 256),"
        " client text NOT NULL CHECK (length(client) <= 256),"
        " request text NOT NULL CHECK (length(request) <= 16384),"
        " result_count bigint NOT NULL CHECK (result_count >= 0))",
        "REVOKE ALL ON office_audit FROM PUBLIC",
        "CREATE OR REPLACE FUNCTION office_write_audit(user_name text, user_role text, case_reference text,"
        " client text, request text, result_count bigint) RETURNS bigint LANGUAGE sql SECURITY DEFINER AS $office$"
        " INSERT INTO office_audit (user_name, user_role, case_reference, client, request, result_count)"
        " VALUES ($1, $2, $3, $4, $5, $6) RETURNING entry_id $office$",
        PinSearchPath("office_write_audit(text, text, text, text, text, bigint)"),
        "REVOKE ALL ON FUNCTION office_write_audit(text, text, text, text, text, bigint) FROM PUBLIC",

        // The office's group role: it reads, and writes the audit through the function.
        "DO $office$ BEGIN"
        " IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'office') THEN CREATE ROLE office NOLOGIN; END IF;"
        " END $office$",
        "GRANT SELECT ON intake_record, intake_log, office_customer_name, office_audit TO office",
        "GRANT EXECUTE ON FUNCTION office_write_audit(text, text, text, text, text, bigint) TO office",
        "DO $office$ BEGIN"
        " IF to_regclass('branch') IS NOT NULL THEN GRANT SELECT ON branch TO office; END IF;"
        " END $office$",
    };
    return statements;
}

}  // namespace

std::vector<std::string> OfficeSchemaStatements()
{
    const SqlTranslate fold = FoldTranslate();
    const SqlTranslate compact = CompactTranslate();
    std::vector<std::string> statements = {
        "CREATE EXTENSION IF NOT EXISTS pg_trgm",
        FoldingFunction("office_fold", FoldBody(fold)),
    };
    statements.insert(statements.end(), TextFunctions().begin(), TextFunctions().end());
    statements.push_back(FoldingFunction("office_compact", CompactBody(compact)));
    statements.insert(statements.end(), Statements().begin(), Statements().end());
    return statements;
}

const std::vector<OfficeIndex>& OfficeIndexes()
{
    static const std::vector<OfficeIndex> indexes = {
        {"office_record_order", "every list in its order (newest first), and searches whose words are common"},
        {"office_record_branch_order", "one branch's records in that order: its newest, one day, a few days"},
        {"office_record_customer_order", "a customer's records in the order of every list, by the whole name folded; a quoted customer"},
        {"office_record_item", "a quoted item, the whole answer folded"},
        {"office_record_words", "words and quoted texts in any of the four answers"},
        {"office_record_customer_words", "words in the customer's name"},
        {"office_record_item_words", "words in the item"},
        {"office_record_serial", "serial numbers in the item, without their blanks, dashes, dots and slashes"},
        {"office_customer_name_similar", "names like the one asked for, over the distinct names"},
        {"office_customer_name_other", "names like the one asked for among the names holding more than ASCII"},
    };
    return indexes;
}

}  // namespace talvorin
