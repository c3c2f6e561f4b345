// A note as one record of the note store's tables holds it (see note_store.h for the tables, and
// note_store.cpp for the field each member is kept in). The memo, the note's text, is not part of
// it: it is read and written on its own (ReadMemo, WriteMemo), because it can fail on its own.
//
// Every member keeps the form the table gives it back, so that a record read and written again
// unchanged stays the same to the byte (record_values.h converts to and from the program's own):
//   - text as the engine hands it over: Windows-1252 bytes, padded with blanks to the width;
//   - dates as the engine's date text (convert with FieldTextToDate and DateToFieldText);
//   - times of day as text, "9:5" for 09:05 (NoteTextToTime, NoteTimeToText);
//   - colours as Windows colour values 0x00BBGGRR (ColorFromWin, WinFromColor);
//   - yes/no flags as the text they hold: "Y", "N", or whatever another program put there. Only
//     "Y" counts as yes (IsYes); the program writes "Y" or "N" (YesNo).
#pragma once

#include <cstdint>
#include <string>

namespace qx::app {

struct NoteRecord {
    std::string caption;  // a template's name in the defaults table
    std::int32_t color = 0;
    // The window's place and size. A template row keeps its position code (0-4, see
    // TFrmNotesMain::PositionFor) where a note keeps its left edge.
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string minimized;    // flag: collapsed to the caption bar
    std::string showing;      // flag: has a window on the desktop
    std::string created;      // date
    std::string board;        // the number of the template the note was made from, as text
    std::string alarmActive;  // flag
    // The reminder's rule: 0 once on its date, 1 every day, 2 Monday to Friday, 3 every week, 4
    // every month, 5 every year.
    std::int32_t alarmType = 0;
    std::string alarmDate;  // date
    std::string alarmTime;  // time of day
    std::string stayOnTop;  // flag
    // The window handle of the note's open window (see ui/handles.h); 0 or stale otherwise.
    std::int32_t handle = 0;
    // Kept for other programs and older versions; the program only carries them along.
    std::string read;
    std::string char1;
    std::string char2;
    std::string char3;
    std::string char4;
    std::int32_t num1 = 0;
    std::int32_t num2 = 0;
    double num3 = 0;
    double num4 = 0;
    std::string expires;          // flag
    std::string expireDate;       // date
    std::string expireTime;       // time of day
    std::int32_t expireType = 0;  // 1 on the date at the time, 2 at the time on any day
    std::string expireToTrash;    // flag: an expired note goes to the trash
    std::string captionFontName;
    double captionFontSize = 0;  // points
    std::int32_t captionFontColor = 0;
    // The day and the time of day the reminder last fired.
    std::string alarmFiredDate;  // date
    std::string date1;           // date, carried along
    std::string alarmFiredTime;  // time of day
};

// True when a flag holds "Y".
inline bool IsYes(const std::string& flag) {
    return flag == "Y";
}
inline std::string YesNo(bool on) {
    return on ? "Y" : "N";
}

}  // namespace qx::app
