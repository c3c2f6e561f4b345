// CSV from outside, as `qxdbf append` reads it: any bytes must give rows or the reader's one
// documented failure, std::runtime_error for a quote that is never closed.
//
// Every row read must also survive the writer: csvRow of a row, read back, is the same row. That
// is what lets `qxdbf list` output be appended again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/qxdbf/csv.h"

namespace {

void checkRoundTrip(const std::vector<std::string>& row) {
    std::istringstream in(qx::tool::csvRow(row));
    qx::tool::CsvReader reader(in);
    const auto again = reader.next();
    if (!again || *again != row || reader.next()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    qx::tool::CsvReader reader(in);
    long lastLine = 0;
    try {
        while (const auto row = reader.next()) {
            if (row->empty() || reader.line() <= lastLine) std::abort();
            lastLine = reader.line();
            checkRoundTrip(*row);
        }
    } catch (const std::runtime_error&) {
        // The unclosed quote; nothing else may escape.
    }
    return 0;
}
