// A test with a fresh engine and a fresh folder: every area closed, every setting at its start
// value, error reporting off, dates in format 0 with a 1956 century window.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "engine/dates.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "support/temp_dir.h"

namespace qx::test {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitMemoUnit();
        ResetEngine();
        SetErrorReporting(false);
        dateSettings() = DateSettings{};
        dateSettings().centuryPivot = 1956;
        SetDateFormat(0);
    }
    void TearDown() override { ResetEngine(); }

    // Creates a table in the test folder and returns its path.
    std::string create(const std::string& name, const std::vector<DbfFieldDef>& defs) {
        DbfDescriptor d;
        CreateDbf(d, dir_.file(name), defs);
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        return dir_.file(name);
    }
    void use(const std::string& command) {
        USE(command);
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    }

    // Record buffer slots of the current area.
    static void setC(int n, std::string_view text) {
        std::uint8_t* slot = FieldAddress(n);
        slot[0] = static_cast<std::uint8_t>(text.size());
        std::memcpy(slot + 1, text.data(), text.size());
    }
    static std::string getC(int n) {
        const std::uint8_t* slot = FieldAddress(n);
        return std::string(reinterpret_cast<const char*>(slot + 1), slot[0]);
    }
    static void setNum(int n, double v) { codec::storeUnaligned(FieldAddress(n), v); }
    static double getNum(int n) { return codec::loadUnaligned<double>(FieldAddress(n)); }
    static void setInt(int n, std::int32_t v) { codec::storeUnaligned(FieldAddress(n), v); }
    static std::int32_t getInt(int n) { return codec::loadUnaligned<std::int32_t>(FieldAddress(n)); }
    static void setL(int n, bool v) { *FieldAddress(n) = v ? 1 : 0; }

    // Appends records with the append lock, one per value of the first (C) field.
    static void appendNames(const std::vector<std::string>& names) {
        ASSERT_TRUE(ALock());
        for (const std::string& name : names) {
            ClearRecord();
            setC(1, name);
            Append();
            ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        }
        Unlock();
    }

    // Marks records deleted, each under its record lock.
    static void deleteRecords(std::initializer_list<int> numbers) {
        for (int n : numbers) {
            GO(n);
            ASSERT_TRUE(RLock());
            DeleteRec();
            ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
            Unlock();
        }
    }
    // The first (C) field of the current record without its trailing blanks.
    static std::string name() {
        std::string s = getC(1);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    static std::vector<std::uint8_t> readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    TempDir dir_;
};

}  // namespace qx::test
