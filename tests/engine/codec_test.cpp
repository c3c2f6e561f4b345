#include "engine/codec.h"

#include <gtest/gtest.h>

#include <limits>

namespace qx::codec {
namespace {

TEST(CodecTest, FixedTextRoundsHalfAwayFromZero) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {2.25, 1, "2.3"},      {-2.25, 1, "-2.3"},  {2.5, 0, "3"},       {-2.5, 0, "-3"},
        {9.96, 1, "10.0"},     {99.999, 2, "100.00"}, {0.96, 1, "1.0"}, {0.04, 1, "0.0"},
        {-0.001, 2, "0.00"},   {-0.4, 0, "0"},      {12345.678, 2, "12345.68"},
        {1e15, 0, "1000000000000000"}, {0.125, 2, "0.13"}, {7, 3, "7.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixedText(c.value, c.decimals), c.text) << c.value;
    EXPECT_EQ(fixedText(std::numeric_limits<double>::quiet_NaN(), 2), "");
}

TEST(CodecTest, NumberFieldsParseLeniently) {
    EXPECT_DOUBLE_EQ(parseDecimal("  -12.50 "), -12.5);
    EXPECT_DOUBLE_EQ(parseDecimal("+3"), 3);
    EXPECT_DOUBLE_EQ(parseDecimal("****"), 0);
    EXPECT_DOUBLE_EQ(parseDecimal(""), 0);
    EXPECT_EQ(parseInteger(" 42 "), 42);
    EXPECT_EQ(parseInteger("99999999999"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(parseInteger("-99999999999"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(parseInteger("x1"), 0);
    char out[6];
    formatInteger(out, 6, -12345);
    EXPECT_EQ(std::string(out, 6), "-12345");
    formatInteger(out, 5, -12345);
    EXPECT_EQ(std::string(out, 5), "*****");
}

}  // namespace
}  // namespace qx::codec
