#pragma once
// A statement with :NAME parameters, run on the module's connection. open() fetches
// every row into memory; the cursor then moves over that copy.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "connection.h"

namespace db {

struct Param {
    std::string name;  // upper case, without the colon
    ParamType type = ParamType::Unknown;
    Value value;

    // Setters fix the data type sent to the engine as well as the value.
    void setFloat(double v) { type = ParamType::Float, value = Value(v); }
    void setInteger(std::int64_t v) {
        type = ParamType::Integer, value = Value(static_cast<long long>(v));
    }
    void setText(std::string v) { type = ParamType::Text, value = Value(std::move(v)); }
    void setDate(const DateTime& v) { type = ParamType::Date, value = Value::date(v); }
    void setDateTime(const DateTime& v) { type = ParamType::DateTime, value = Value::dateTime(v); }
    void clear() { value = Value(); }
    // Takes the type from the value (null keeps the type already set).
    void set(const Value& v);
};

class Query {
  public:
    explicit Query(Connection& connection, std::string_view sql = {});

    // Replaces the text; parameters are listed anew, keeping the values of names that remain.
    void setSql(std::string_view sql);
    const std::string& sql() const { return sql_; }
    Connection& connection() const { return connection_; }

    const std::vector<Param>& params() const { return params_; }
    // The parameter of that name (any case, with or without ':'); unknown names raise.
    Param& param(std::string_view name);
    Query& bind(std::string_view name, const Value& value);

    // Runs the statement and keeps all its rows; the cursor is on the first row.
    void open();
    void close();
    bool active() const { return active_; }
    // Runs a statement that returns no rows; returns the number of rows affected.
    std::int64_t execute();
    // The statement with its values as they stand, to go out in a batch (runBatch);
    // its answer comes back through openFrom().
    Statement statement();

    void first() { row_ = 0; }
    void next() {
        if (row_ < rows_.size()) ++row_;
    }
    bool eof() const { return row_ >= rows_.size(); }
    std::size_t recordCount() const { return rows_.size(); }
    std::size_t recNo() const { return row_; }
    // Moves to the first row whose field equals the value; false (cursor kept) when none does.
    bool locate(std::string_view field, const Value& value);

    const std::vector<ColumnInfo>& columns() const { return columns_; }
    bool hasField(std::string_view name) const;
    FieldType fieldType(std::string_view name) const;
    // The current row's value of the field (any case); an unknown field or a closed
    // or empty query raises.
    const Value& value(std::string_view field) const;
    // The value of a row and column by position (columns may share a name).
    const Value& valueAt(std::size_t row, std::size_t column) const {
        return rows_.at(row).at(column);
    }
    // The rows and columns now held, and the same put back without asking the engine:
    // a list that cannot have changed is kept instead of read again.
    ResultSet copy() const { return {columns_, rows_, static_cast<std::int64_t>(rows_.size())}; }
    void openFrom(const ResultSet& rows);
    // Changes the current row's value in memory only (a selection mark, say).
    void setValue(std::string_view field, const Value& value);

  private:
    std::size_t column(std::string_view name) const;
    std::vector<BoundValue> bound() const;

    Connection& connection_;
    std::string sql_;
    std::vector<Param> params_;
    bool active_ = false;
    std::vector<ColumnInfo> columns_;
    std::vector<std::vector<Value>> rows_;
    std::size_t row_ = 0;
};

}  // namespace db
