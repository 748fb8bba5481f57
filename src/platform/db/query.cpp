/*
 * Binds values to a statement's named parameters, runs it on the connection and serves the result
 * from memory through a row index. Setting the text builds the parameter list; each run translates
 * the stored text again and sends the values in that list's order, so text and list must change
 * together. Field access turns a name into a column index, then uses the row at the cursor.
 */
#include "query.h"

#include <cctype>

namespace db {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // toupper is undefined for negative values, which a non-ASCII char can hold, hence the casts.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

void Param::set(const Value& v) {
    switch (v.kind()) {
        // The value is still assigned below: binding 5 and then null sends a null typed Integer.
        case ValueKind::Null:
            break;
        case ValueKind::Integer:
            type = ParamType::Integer;
            break;
        case ValueKind::Float:
            type = ParamType::Float;
            break;
        case ValueKind::Text:
            type = ParamType::Text;
            break;
        case ValueKind::Date:
            type = ParamType::Date;
            break;
        case ValueKind::DateTime:
            type = ParamType::DateTime;
            break;
    }
    value = v;
}

Query::Query(Connection& connection, std::string_view sql) : connection_(connection) {
    if (!sql.empty()) setSql(sql);
}

void Query::setSql(std::string_view sql) {
    close();
    sql_ = sql;
    // Parameter names do not depend on the engine, only their placeholders do.
    const ParsedSql& parsed = connection_.translate(sql_);
    // Built aside because the old list is still being read. Going from :ID, :NAME to :NAME, :DAY
    // moves NAME to index 0 with its value, while DAY starts as Unknown.
    std::vector<Param> next;
    for (const std::string& name : parsed.names) {
        Param p{name, ParamType::Unknown, {}};
        for (const Param& old : params_)
            if (old.name == name) p = old;
        next.push_back(std::move(p));
    }
    // References obtained earlier from param() dangle after this.
    params_ = std::move(next);
}

Param& Query::param(std::string_view name) {
    if (name.starts_with(':')) name.remove_prefix(1);
    for (Param& p : params_)
        if (sameName(p.name, name)) return p;
    throw DatabaseError("Parameter '" + std::string(name) + "' not found");
}

Query& Query::bind(std::string_view name, const Value& value) {
    param(name).set(value);
    return *this;
}

std::vector<BoundValue> Query::bound() const {
    std::vector<BoundValue> out;
    out.reserve(params_.size());
    // Position is the only link to the placeholders: element 0 belongs to number 1.
    for (const Param& p : params_) out.push_back({p.type, p.value});
    return out;
}

void Query::open() {
    // Closing first leaves the query inactive and empty if the run throws.
    close();
    ResultSet r = connection_.run(connection_.translate(sql_), bound());
    columns_ = std::move(r.columns);
    rows_ = std::move(r.rows);
    row_ = 0;
    active_ = true;
}

void Query::openFrom(const ResultSet& rows) {
    columns_ = rows.columns;
    rows_ = rows.rows;
    row_ = 0;
    active_ = true;
}

void Query::close() {
    active_ = false;
    columns_.clear();
    rows_.clear();
    row_ = 0;
}

std::int64_t Query::execute() {
    close();
    return connection_.run(connection_.translate(sql_), bound()).rowsAffected;
}

Statement Query::statement() {
    return {connection_.translate(sql_), bound()};
}

std::size_t Query::column(std::string_view name) const {
    // With duplicate column names the first wins; later ones are reachable through valueAt().
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (sameName(columns_[i].name, name)) return i;
    throw DatabaseError("Field '" + std::string(name) + "' not found");
}

bool Query::hasField(std::string_view name) const {
    for (const ColumnInfo& c : columns_)
        if (sameName(c.name, name)) return true;
    return false;
}

FieldType Query::fieldType(std::string_view name) const {
    return columns_[column(name)].type;
}

const Value& Query::value(std::string_view field) const {
    // The lookup comes first, so a closed query, having no columns, reports the field as not
    // found; an open one without rows reports no current record.
    const std::size_t c = column(field);
    if (eof()) throw DatabaseError("No current record");
    return rows_[row_][c];
}

void Query::setValue(std::string_view field, const Value& value) {
    const std::size_t c = column(field);
    if (eof()) throw DatabaseError("No current record");
    // The edit lasts until the rows are replaced or cleared by open(), openFrom() or close().
    rows_[row_][c] = value;
}

bool Query::locate(std::string_view field, const Value& value) {
    const std::size_t c = column(field);
    // The search starts at row 0, not at the cursor, so repeating a call finds the same row.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i][c] == value) {
            row_ = i;
            return true;
        }
    }
    return false;
}

}  // namespace db
