// Field access on the current work area, by number (1-based) and by name.
#include <cstdio>
#include <cstring>

#include "engine/area_checks.h"
#include "engine/codec.h"
#include "engine/dates.h"
#include "engine/error.h"

namespace qx {
namespace {

// The field n of the current area, or null after recording the failure for the operation.
const DbfField* requireField(const char* operation, int n, WorkArea** area = nullptr) {
    ClearEngineError();
    WorkArea* a = detail::RequireArea((std::string(operation) + "()").c_str());
    if (!a) return nullptr;
    if (area) *area = a;
    if (n < 1 || n > a->dbf.fieldCount) {
        SetEngineError(220, "Invalid field number. [" + std::string(operation) + "(" +
                                std::to_string(n) + ")]");
        return nullptr;
    }
    return &a->dbf.fields[static_cast<std::size_t>(n - 1)];
}

}  // namespace

char FieldType(int n) {
    const DbfField* f = requireField("FieldType", n);
    return f ? f->type : ' ';
}

int FieldLen(int n) {
    const DbfField* f = requireField("FieldLen", n);
    if (!f) return 0;
    // A date's slot holds display text, so its length follows the current century setting: 10
    // characters with the century, 8 without.
    if (f->type == 'D') return dateSettings().centuryOn ? 10 : 8;
    return f->length;
}

int FieldDec(int n) {
    const DbfField* f = requireField("FieldDec", n);
    return f ? f->decimals : 0;
}

std::uint8_t* FieldAddress(int n) {
    WorkArea* a = nullptr;
    // Number 0 means the deletion flag, the first byte of the record buffer; it is answered here
    // because requireField rejects 0 with error 220.
    if (n == 0) {
        ClearEngineError();
        a = detail::RequireArea("FieldAddress()");
        return a ? a->buffer : nullptr;
    }
    const DbfField* f = requireField("FieldAddress", n, &a);
    // The address may be unaligned, and for C and D fields it is that of the length byte, with the
    // characters starting one byte further on.
    return f ? a->buffer + f->slotOffset : nullptr;
}

std::string Field(int n) {
    const DbfField* f = requireField("Field", n);
    return f ? f->name : std::string();
}

// Brings the name into the form the descriptor keeps, then searches in field order: "customer_name
// " loses its trailing blank, is cut to ten characters and becomes CUSTOMER_N. An unknown name
// gives 0 with the error code left at 0.
int FieldNo(const std::string& name) {
    ClearEngineError();
    const WorkArea* a = detail::RequireArea("FieldNo()");
    if (!a) return 0;
    std::string key(name);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (key.size() > kMaxFieldName) key.resize(kMaxFieldName);
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    for (std::size_t i = 0; i < a->dbf.fields.size(); ++i) {
        if (a->dbf.fields[i].name == key) return static_cast<int>(i + 1);
    }
    return 0;
}

int FieldCount() {
    ClearEngineError();
    const WorkArea* a = detail::RequireArea("FieldCount()");
    return a ? a->dbf.fieldCount : 0;
}

std::string FieldText(int n) {
    WorkArea* a = nullptr;
    const DbfField* f = requireField("FieldText", n, &a);
    if (!f) return {};
    const std::uint8_t* slot = a->buffer + f->slotOffset;
    switch (f->type) {
        case 'C':
        case 'D': {
            // The length byte is capped at what the slot can hold (10 for a date), so that a bad
            // one cannot make the copy run into the next field.
            const std::size_t max = f->type == 'C' ? f->length : kDateSlotSize - 1;
            return std::string(reinterpret_cast<const char*>(slot + 1),
                               std::min<std::size_t>(slot[0], max));
        }
        case 'N':
        case 'F': {
            if (f->decimals == 0) {
                // Fields are up to 255 characters wide, wider than any 32-bit integer's text.
                char text[256];
                // The width is a minimum: 42 in a field of length 5 gets three leading blanks,
                // while 12345 in a field of length 3 comes out whole, longer than the field.
                const int len = std::snprintf(text, sizeof text, "%*d", static_cast<int>(f->length),
                                              codec::loadUnaligned<std::int32_t>(slot));
                return std::string(text, static_cast<std::size_t>(len));
            }
            std::string text(f->length, ' ');
            codec::formatDecimal(text.data(), f->length, f->decimals,
                                 codec::loadUnaligned<double>(slot));
            const char point = dateSettings().decimalChar;
            if (point != '.') {
                for (char& c : text) {
                    if (c == '.') c = point;
                }
            }
            return text;
        }
        case 'L': return slot[0] ? "Y" : "N";
        default: {
            // Only the block number is looked at, not the memo file. CreateBlobDescriptor returns
            // a negative number for a new memo in the dBASE III layout.
            const std::int32_t block = codec::loadUnaligned<std::int32_t>(slot);
            return block == 0 ? "none" : block < 0 ? "BLOB" : "MEMO";
        }
    }
}

}  // namespace qx
