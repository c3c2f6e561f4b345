#include "tools/qxdbf/csv.h"

#include <stdexcept>

namespace qx::tool {

std::optional<std::vector<std::string>> CsvReader::next() {
    int c = in_.get();
    if (c == EOF) return std::nullopt;
    rowLine_ = line_;
    std::vector<std::string> row(1);
    bool quoted = false;
    for (; c != EOF; c = in_.get()) {
        const char ch = static_cast<char>(c);
        if (quoted) {
            if (ch == '"') {
                if (in_.peek() == '"') {
                    in_.get();
                    row.back() += '"';
                } else {
                    quoted = false;
                }
            } else {
                if (ch == '\n') ++line_;
                row.back() += ch;
            }
            continue;
        }
        if (ch == '"' && row.back().empty()) {
            quoted = true;
        } else if (ch == ',') {
            row.emplace_back();
        } else if (ch == '\n') {
            ++line_;
            break;
        } else if (ch == '\r' && in_.peek() == '\n') {
            // the LF ends the row
        } else {
            row.back() += ch;
        }
    }
    if (quoted)
        throw std::runtime_error("unterminated quote in the row starting on line " +
                                 std::to_string(rowLine_));
    return row;
}

std::string csvField(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string csvRow(const std::vector<std::string>& values) {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) line += ',';
        line += csvField(values[i]);
    }
    line += '\n';
    return line;
}

}  // namespace qx::tool
