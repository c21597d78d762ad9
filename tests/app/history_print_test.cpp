// What --history prints: the table cut to the terminal's width, newest
// row first as given, the hint of a failure with its reason; JSON Lines a
// reader parses back; CSV whose quotes and commas survive a spreadsheet;
// no store made by asking.
#include "app/history_print.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "history/store.h"
#include "tests/support/shell.h"

namespace {

// Two history rows, one success and one failure, go through the table, JSON and CSV printers, and
// the text that comes back is checked line by line. The JSON is also handed to a Python reader
// through a temporary file, so that an independent parser judges it. The last test instead runs
// the whole history command on a store path whose directory does not exist, and looks at what is
// left on disk.
std::vector<history_row> two_rows() {
    history_row ok;
    ok.id = 2;
    ok.started = ok.ended = "2027-01-04T21:20:06Z";
    ok.port = "ttyUSB0";
    ok.path = "/dev/ttyUSB0";
    ok.type = 2;
    // The comma and the quotes in the path are deliberate: the JSON and CSV tests rely on them to
    // force escaping.
    ok.files = {{"firmware", "/fw/RC, \"new\".S37", 21552, "4dc7"}};
    ok.ati3_before = "V1.00";
    ok.ati3_after = "V2.10";
    ok.result = "success";
    ok.reason = "UPGRADE SUCCESSFUL!!";
    // Starting from a copy keeps the port, the files and the end time equal, so a change to the
    // first row also changes what the tests expect of the second.
    history_row bad = ok;
    bad.id = 1;
    bad.started = "2027-01-04T20:00:00Z";
    bad.ati3_after.clear();
    bad.result = "error";
    bad.reason = "no modem answered";
    bad.cause = "no-answer";
    bad.hint = "check the cable and the IRQ field";
    bad.exit = 4;
    return {ok, bad};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline splits at the newline alone: a carriage return stays on the line, which the CSV test
    // needs, and a final newline adds no empty entry.
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

TEST(HistoryPrint, TableFitsTheTerminalAndShowsTheHint) {
    // Width 0 leaves the lines uncut, so the long hint can be looked for whole.
    const std::vector<std::string> whole = lines_of(history_table(two_rows(), 0));
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[0].rfind("started (UTC)", 0), 0u);
    EXPECT_EQ(whole[1].rfind("2027-01-04T21:20:06Z ttyUSB0 2    success 0    V1.00  V2.10", 0), 0u)
        << whole[1];
    EXPECT_NE(whole[2].find("no modem answered (no-answer: check the cable and the IRQ field)"),
              std::string::npos)
        << whole[2];
    for (int columns : {40, 80, 132})
        for (const std::string& l : lines_of(history_table(two_rows(), columns)))
            EXPECT_LE(l.size(), static_cast<size_t>(columns)) << l;
}

TEST(HistoryPrint, JsonLinesParseBackWithTheirFiles) {
    std::string text;
    // Nothing is put between the objects, so each must bring its own newline for the reader's loop
    // to see one per line.
    for (const history_row& r : two_rows())
        text += history_json(r);
    char name[] = "/tmp/fw_history_json_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const std::string got = shell::run(
        "python3 -c 'import json,sys\nfor l in open(sys.argv[1]):\n o=json.loads(l)\n "
        "print(o[\"id\"],o[\"result\"],o[\"cause\"],o[\"files\"][0][\"path\"],o[\"files\"][0]"
        "[\"size\"])' " +
        std::string(name));
    unlink(name);
    // The two spaces after "success" are the empty cause of the first row between print's
    // separators.
    EXPECT_EQ(got, "2 success  /fw/RC, \"new\".S37 21552\n1 error no-answer /fw/RC, \"new\".S37 "
                   "21552\n");
}

TEST(HistoryPrint, CsvKeepsCommasAndQuotes) {
    const std::vector<std::string> l = lines_of(history_csv(two_rows()));
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].rfind("id,started,ended,host,port,path,", 0), 0u);
    // A field with commas or quotes is wrapped in quotes and its inner quotes doubled: "new"
    // becomes ""new"".
    EXPECT_NE(l[1].find(",\"firmware:/fw/RC, \"\"new\"\".S37:21552:4dc7\","), std::string::npos)
        << l[1];
    EXPECT_NE(l[2].find(",no modem answered,no-answer,check the cable and the IRQ field,4,"),
              std::string::npos)
        << l[2];
    EXPECT_EQ(l[1].back(), '\r'); // RFC 4180 line ends
}

TEST(HistoryPrint, AskingMakesNoStore) {
    char tmpl[] = "/tmp/fw_history_ask_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    linux_options o;
    o.history = true;
    o.history_path = dir + "/none/history.sqlite3";
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(history_main(o, out, stderr, 80), 0);
    std::fclose(out);
    EXPECT_FALSE(std::filesystem::exists(dir + "/none"));
    history_reset_for_tests();
    std::filesystem::remove_all(dir);
}

} // namespace
