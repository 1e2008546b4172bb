// A message file in the door directory that replaces the built-in texts for
// a whole run, for another language. One message per line, its number, a
// blank and its text between double quotes:
//
//   1 "Welcome to KISTRON"
//   84 "SYSOP ERROR: The level is missing !!\r\n"
//
// The text runs from the first to the last double quote of the line, so
// quotes inside it need no escape; "\r\n" stands for the CR LF that ends
// messages 81 to 90, "\\" for a backslash. Lines starting with "#" and empty
// lines are skipped. The file is read as UTF-8 when it is valid UTF-8 and
// as code page 437 bytes otherwise; the texts are kept in code page 437.
#pragma once

#include <string>
#include <vector>

inline constexpr char kMessageFileName[] = "kistron.msg";

// Checks a message file's text against the built-in catalogue: each of the
// game's numbers exactly once (a later text it lacks keeps the built-in one), the instruction lines exactly 62 characters, a CR LF
// at the end exactly where the built-in text has one, and every text within
// its field or no longer than the built-in text. Empty when the file is
// sound, and then `texts` holds one text per built-in record, in the same
// order; otherwise the first fault, naming its message or line.
std::string check_message_file(const std::string& text, std::vector<std::string>& texts);

enum class MessageFileLoad {
    absent,   // no such file: the built-in texts
    used,     // the file's texts from now on
    refused,  // unreadable or unsound: the built-in texts; `fault` says why
};

// Reads the message file at `path` and, when it is sound, hands it to
// get_message for the rest of the run.
MessageFileLoad load_message_file(const char* path, std::string& fault);

// For the tools that show a door directory's texts (bulletins, the front
// doors): reads "kistron.msg" in `dir`; one that is there but cannot be read
// or is unsound gets one line on standard error, "<program>: message file
// <path>: <fault>; the built-in texts are used".
void load_door_message_file(const char* program, const std::string& dir);
