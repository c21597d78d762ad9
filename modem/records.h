// The record formats of the families' files, checked line by line before
// anything is sent: a record damaged on the disk, cut short or of another
// family's format would otherwise reach a loader that writes what it gets.
#pragma once

enum : int {
    FORMAT_IHEX = 1, // Intel HEX: ":LLAAAATT<data>CC"
    FORMAT_SREC = 2, // Motorola S-records: "S<t><count><address><data><checksum>"
    FORMAT_ABS = 3,  // absolute records: "H<text>CC", "D<AAAAAAAA><NN><data>CC", "E<NNNN>CC"
};

// Called by files_check: the format the files of chipset type `type` (1..4)
// hold; 0 for none known.
int format_of_type(int type);
// Called by records_check for its reasons: "Intel HEX", "S-records",
// "absolute records".
const char* format_name(int format);

// Called by files_check for each file: checks text[0..size) as one file of
// records of `format`: every word a well-formed record (start character,
// hexadecimal digits, length field against the record, checksum), at least
// one data record, exactly one end record and nothing but white space after
// it. Carriage returns are dropped and a byte 0x1A ends the text, as the
// upload reads it. 0 when the file passes; else the number of the line
// (from 1) at fault, with what is wrong in why (bounded, always
// terminated).
int records_check(const unsigned char* text, long size, int format, char* why, int why_size);
