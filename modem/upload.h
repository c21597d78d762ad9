// The four firmware upload protocols. Each sends the words of a file (or of
// the built-in loader image) to port slot 2, one line per word.
#pragma once

#include <cstdint>

enum : int {
    UPLOAD_OK = 0,       // sent to the end, or stopped by the operator
    UPLOAD_NO_FILE = -2, // the file cannot be opened or used; nothing sent
    UPLOAD_NO_ROOM = -3, // a byte found no room in the transmit ring
};

constexpr int WORD_LIMIT = 799;          // characters of a word (MESSAGE_SIZE - 1)
constexpr int ACK_WORD_LIMIT = 193;      // characters of a word of upload4 after "AT&&F"
constexpr int ACK_BARE_WORD_LIMIT = 198; // and of a word sent without a prefix
constexpr int ACK_LINE_SIZE = 200;       // prefix, word, CR and the terminating zero

// 1 when the last upload stopped before the end of its file: the operator's
// ESC ("USER break"), or a line the modem did not acknowledge (upload4).
extern int upload_stopped;
// Called by the upload steps for a failed step's reason: why the last
// upload did not send its file whole, as the rest of a sentence about the
// file ("cannot be opened", "line 12 cut: ..."); "" when it did.
const char* upload_reason();

// Called by the AT{A}, *ERASE and Y steps; streamed: each word and CR LF,
// as fast as the transmit ring takes them. UPLOAD_OK or a refusal above.
int upload(const char* fname);
// Called by the AT** step (loader and firmware); paced: each word and CR LF
// with a pause after every byte, one reply byte taken per line; ESC stops
// after the current line. UPLOAD_OK or a refusal above.
int upload2(const char* fname);
// Called by the AT** step without an init file: upload2's protocol over the
// built-in loader image LOAD4IN1; UPLOAD_OK or UPLOAD_NO_ROOM.
int upload3();
// Called by the SENDAPO step; acknowledged: each word (with the "AT&&F"
// prefix where the loader needs it) and CR, then the modem's answer: "OK"
// takes the next word, "NOK2" or "NOK3" sends the line again. uact 0 =
// initialisation file, 1 = upgrade. UPLOAD_OK or a refusal above.
int upload4(const char* fname, int uact);

// Called by the tests' resets: upload_stopped and the reason cleared.
void upload_reset_for_tests();
