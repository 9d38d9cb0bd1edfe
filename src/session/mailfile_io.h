// Line input and output for the mail files, which are DOS text files: a line
// ends with CR LF on disk and with a single LF in memory. Files are opened in
// binary mode and these routines do the translation, one character at a time
// through platform/dos_text.h.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Reads like a DOS text-mode fgets: at most size - 1 characters, stopping
// after the LF that ends the line (CR LF is read as LF, a lone CR stays);
// a longer line comes back in pieces. Always terminates buf. Returns how
// many characters were read (a NUL byte in the file counts), 0 at end of file.
int mailfile_gets(char* buf, int size, FILE* f);

// Reads a whole line and keeps its first size - 1 characters without the
// line end; the rest of an overlong line is passed over, so it can never be
// taken for a line of its own. False at end of file.
bool mailfile_read_line(char* buf, int size, FILE* f);
// Passes over the rest of the current line, through its LF.
void mailfile_skip_line(FILE* f);

// Reads a whole line (CR LF read as LF) into line, the LF kept; a line longer
// than max comes back in pieces of max characters. False at end of file when
// nothing was read.
bool mailfile_getline(FILE* f, std::string& line, size_t max = 65536);
// Removes one LF at the end of line, if there is one.
void drop_line_end(std::string& line);

// printf into the file, LFs written as CR LF.
void mailfile_printf(FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Columns from..from+width-1 of a line (fewer when the line is shorter) into
// out, cut to out_size - 1 and with trailing blanks removed.
void take_columns(const char* line, int from, int width, char* out, size_t out_size);
// The decimal value of the (at most) two characters at column from, read the
// way atoi reads them; 0 when the line is shorter.
int two_digit_value(const char* line, int from);
// The first line of the address book and list files:
// "ORU Version 1.12 - <path> - <ctime text>" with its line end.
void put_file_header(FILE* f, std::string_view path);
// "USER%X\name" of the current user.
std::string path_in_user_dir(std::string_view name);
// True when the name's extension is ext (upper case), in any case.
bool name_has_extension(std::string_view name, std::string_view ext);
// True when text begins with prefix.
bool starts_with(const char* text, std::string_view prefix);
