// CSV as qxdbf reads and writes it: comma-separated, fields with a comma, a quote or a line break
// in double quotes, quotes inside doubled; lines end with LF or CR LF.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::tool {

class CsvReader {
public:
    explicit CsvReader(std::istream& in) : in_(in) {}
    // The next row, or nothing at the end of the input. Throws std::runtime_error on a quote that
    // is never closed.
    std::optional<std::vector<std::string>> next();
    // The line the last row started on (1-based).
    long line() const { return rowLine_; }

private:
    std::istream& in_;
    long line_ = 1;
    long rowLine_ = 0;
};

std::string csvField(std::string_view value);
std::string csvRow(const std::vector<std::string>& values);

}  // namespace qx::tool
