// ADIF and Cabrillo as a receiving program reads them: the ADIF through a
// reader that applies the format's rules, each Cabrillo QSO line against
// the template's columns; and the band table behind FREQ and BAND.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "qsolog/adif_reader.h"
#include "qsolog/adif_writer.h"
#include "qsolog/bands.h"
#include "qsolog/cabrillo_columns.h"
#include "qsolog/cabrillo_writer.h"
#include "qsolog/zone.h"

namespace {

// Builds a contact at 00:30:05 UTC on 15 March 1989 plus the given minutes, so minute 1 gives
// 00:31:05. The five odd seconds let the ADIF test see that seconds are kept, while the Cabrillo
// lines show hours and minutes only.
qsolog::Qso qso(const std::string& call, int minute, const std::string& sent,
                const std::string& rcvd, bool dupe = false) {
  qsolog::Qso q;
  q.call = call;
  q.station_call = "JA1ABC";
  q.utc = qsolog::days_from_civil(1989, 3, 15) * 86400 + 30 * 60 + minute * 60 + 5;
  q.rst_sent = "599";
  q.rst_rcvd = "579";
  q.exchange_sent = sent;
  q.exchange_rcvd = rcvd;
  q.dupe = dupe;
  return q;
}

// Both writer tests index their expected values by position here, so the order matters. The
// exchanges cover zero-padded numbers, plain words with a space inside, none at all, and a zero
// with a leading-zero number on the contact flagged as a dupe.
const std::vector<qsolog::Qso> kQsos = {
    qso("JH1XYZ", 0, "001", "042"),
    qso("JA3ZZZ", 1, "TARO", "HANAKO OSAKA"),
    qso("KH0/JA1ABC/P", 2, "", ""),
    qso("JH1XYZ", 3, "0", "0100", true),
};

TEST(WritersTest, AdifAsAReaderReadsIt) {
  for (bool dupes : {false, true}) {
    SCOPED_TRACE(dupes ? "dupes marked" : "dupes not marked");
    qsolog::AdifOptions options;
    // In hertz: the ADIF field gives it in megahertz as 14.0805, without trailing zeros.
    options.freq_hz = 14080500;
    options.mark_dupes = dupes;
    options.program_version = "9.8.7";
    test_support::AdifFile file = test_support::read_adif(qsolog::write_adif(kQsos, options));
    for (const std::string& e : file.errors) ADD_FAILURE() << e;
    EXPECT_TRUE(file.header["ADIF_VER"].starts_with("3.1.")) << file.header["ADIF_VER"];
    EXPECT_EQ(file.header["PROGRAMID"], "tekben-log");
    EXPECT_EQ(file.header["PROGRAMVERSION"], "9.8.7");
    // A fatal check, because the loop below indexes the records by the position of each contact.
    ASSERT_EQ(file.records.size(), kQsos.size());
    struct Want {
      const char* call;
      const char* time;
      const char* stx;
      const char* srx;
      const char* stx_string;
      const char* srx_string;
    };
    // A null pointer means the field must be absent, not merely empty. All-digit exchanges go to
    // STX and SRX as plain numbers, so 001 becomes 1 and 0100 becomes 100; text goes to the
    // _STRING fields instead, and an empty exchange writes neither.
    const Want wants[] = {{"JH1XYZ", "003005", "1", "42", nullptr, nullptr},
                          {"JA3ZZZ", "003105", nullptr, nullptr, "TARO", "HANAKO OSAKA"},
                          {"KH0/JA1ABC/P", "003205", nullptr, nullptr, nullptr, nullptr},
                          {"JH1XYZ", "003305", "0", "100", nullptr, nullptr}};
    for (size_t i = 0; i < kQsos.size(); ++i) {
      auto& r = file.records[i];
      const Want& w = wants[i];
      EXPECT_EQ(r["CALL"], w.call);
      EXPECT_EQ(r["QSO_DATE"], "19890315");
      EXPECT_EQ(r["TIME_ON"], w.time);
      EXPECT_EQ(r["MODE"], "RTTY");
      EXPECT_EQ(r["FREQ"], "14.0805");
      EXPECT_EQ(r["BAND"], "20m");
      EXPECT_EQ(r["RST_SENT"], "599");
      EXPECT_EQ(r["RST_RCVD"], "579");
      EXPECT_EQ(r["STATION_CALLSIGN"], "JA1ABC");
      auto has = [&](const char* name, const char* value) {
        SCOPED_TRACE(name);
        // The count is taken before the lookup by operator[], which can itself add a missing key
        // and so hide an absent field.
        EXPECT_EQ(r.count(name), value ? 1u : 0u);
        if (value) {
          EXPECT_EQ(r[name], value);
        }
      };
      has("STX", w.stx);
      has("SRX", w.srx);
      has("STX_STRING", w.stx_string);
      has("SRX_STRING", w.srx_string);
      // Only the fourth contact carries the dupe flag, and it gets the comment only in the pass
      // with marking switched on.
      has("COMMENT", dupes && i == 3 ? "DUPE" : nullptr);
    }
  }
}

TEST(WritersTest, AdifWithoutAFrequencyHasNeitherFreqNorBand) {
  const test_support::AdifFile file =
      test_support::read_adif(qsolog::write_adif(kQsos, qsolog::AdifOptions{}));
  EXPECT_TRUE(file.errors.empty());
  ASSERT_EQ(file.records.size(), kQsos.size());
  // Counts cannot be negative, so a sum of zero proves both fields absent.
  EXPECT_EQ(file.records[0].count("FREQ") + file.records[0].count("BAND"), 0u);
  // No QSO: a header alone.
  const test_support::AdifFile empty = test_support::read_adif(qsolog::write_adif({}, {}));
  EXPECT_TRUE(empty.errors.empty());
  EXPECT_TRUE(empty.records.empty());
  EXPECT_EQ(empty.header.count("ADIF_VER"), 1u);
}

// The reader itself finds the faults it is there for.
TEST(WritersTest, TheAdifReaderCatchesBrokenFiles) {
  // A valid header shared by the broken records and by the good record at the end. Since the good
  // one gives no errors, an error in the others comes from the record and not from this prefix.
  const std::string head = "x\r\n<ADIF_VER:5>3.1.4<EOH>\r\n";
  // Among the uncommented entries, 19891315 has month 13, 12345 is a time of five digits, 00A is
  // not a number, and the last record gives CALL twice.
  const char* broken[] = {
      "<CALL:5>JH1XYZ <MODE:4>RTTY <EOR>",  // length one short
      "<CALL:6>JH1XYZ <MODE:4>RTTX <EOR>",  // no such mode
      "<CALL:6>JH1XYZ <BAND:3>21m <EOR>",   // no such band
      "<CALL:6>JH1XYZ <QSO_DATE:8>19891315 <EOR>",
      "<CALL:6>JH1XYZ <TIME_ON:5>12345 <EOR>",
      "<CALL:6>JH1XYZ <STX:3>00A <EOR>",
      "<CALL:6>JH1XYZ <MODE:4>RTTY",        // no EOR
      "<CALL:6>JH1XYZ <CALL:6>JH1XYZ <EOR>",
  };
  for (const char* record : broken) {
    SCOPED_TRACE(record);
    EXPECT_FALSE(test_support::read_adif(head + record).errors.empty());
  }
  // Here the header itself is at fault: it holds a CALL field and no ADIF_VER.
  EXPECT_FALSE(test_support::read_adif("<CALL:6>JH1XYZ <EOH>").errors.empty());
  EXPECT_TRUE(test_support::read_adif(head + "<CALL:6>JH1XYZ <MODE:4>RTTY <EOR>").errors.empty());
}

TEST(WritersTest, CabrilloAgainstTheTemplate) {
  qsolog::CabrilloOptions options;
  options.callsign = "JA1ABC";
  options.contest = "JARTS-WW-RTTY";
  options.freq_hz = 14080500;
  options.categories = {{"POWER", "LOW"}, {"OPERATOR", "SINGLE-OP"}};
  options.mark_dupes = true;
  options.program_version = "9.8.7";
  const std::string text = qsolog::write_cabrillo(kQsos, options);
  std::vector<std::string> lines;
  // Splits the text at each CR LF. A last line without its ending makes find return npos and stops
  // the test, so the loop cannot run on with a bad position.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  // The band line follows from the frequency, 14080500 Hz giving 20M. The caller's categories come
  // after band and mode, in the order they were given.
  const std::vector<std::string> header = {
      "START-OF-LOG: 3.0",  "CALLSIGN: JA1ABC",         "CONTEST: JARTS-WW-RTTY",
      "CATEGORY-BAND: 20M", "CATEGORY-MODE: RTTY",      "CATEGORY-POWER: LOW",
      "CATEGORY-OPERATOR: SINGLE-OP", "CREATED-BY: tekben-log 9.8.7"};
  // Eight header lines, four contacts and the closing line make 13. The check is fatal because the
  // code below indexes lines at fixed offsets from the header.
  ASSERT_EQ(lines.size(), header.size() + kQsos.size() + 1);
  for (size_t i = 0; i < header.size(); ++i) EXPECT_EQ(lines[i], header[i]);
  EXPECT_EQ(lines.back(), "END-OF-LOG:");
  // The frequency column is in whole kilohertz with the fraction dropped, so 14080500 Hz reads
  // 14080. In the third row the empty exchanges must stay as blank columns, or the later fields
  // would shift to the left.
  const std::vector<std::vector<std::string>> want = {
      {"14080", "RY", "1989-03-15", "0030", "JA1ABC", "599", "001", "JH1XYZ", "579", "042", "0"},
      {"14080", "RY", "1989-03-15", "0031", "JA1ABC", "599", "TARO", "JA3ZZZ", "579", "HANAKO"},
      {"14080", "RY", "1989-03-15", "0032", "JA1ABC", "599", "", "KH0/JA1ABC/P", "579", "", "0"},
  };
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(lines[header.size() + i]);
    std::vector<std::string> fields;
    const std::string errors =
        test_support::cabrillo_line_errors(lines[header.size() + i], &fields);
    if (i == 1) {
      // A two-word exchange takes two fields: the line is longer than the
      // template, its words in order.
      EXPECT_FALSE(errors.empty());
      EXPECT_EQ(lines[header.size() + i],
                "QSO: 14080 RY 1989-03-15 0031 JA1ABC        599 TARO   JA3ZZZ        579 "
                "HANAKO OSAKA 0");
      continue;
    }
    EXPECT_EQ(errors, "");
    EXPECT_EQ(fields, want[i]);
  }
  // The repeat, marked, is left out by log checkers.
  EXPECT_TRUE(lines[header.size() + 3].starts_with("X-QSO: 14080 RY 1989-03-15 0033 JA1ABC"));
}

TEST(WritersTest, BandsAndFrequencies) {
  struct Case {
    const char* khz;
    const char* adif;  // nullptr: in no band
    const char* freq_column;
    const char* category;
    const char* freq_mhz;
  };
  // Band edges are inclusive: 14000 and 14350 kHz are in 20m, while one hertz beyond either is in
  // no band. The column holds whole kilohertz up to 10m, then 50, 144, 432 or 1.2G. Bands such as
  // 30m and 17m have no category of their own and fall under ALL. The megahertz text keeps at
  // least three decimals and adds more when needed, as in 7.0405.
  const Case cases[] = {
      {"136", "2190m", "136", "ALL", "0.136"},
      {"1838", "160m", "1838", "160M", "1.838"},
      {"3580", "80m", "3580", "80M", "3.580"},
      {"5357", "60m", "5357", "ALL", "5.357"},
      {"7040.5", "40m", "7040", "40M", "7.0405"},
      {"10140", "30m", "10140", "ALL", "10.140"},
      {"14000", "20m", "14000", "20M", "14.000"},
      {"14350", "20m", "14350", "20M", "14.350"},
      {"14350.001", nullptr, "", "", ""},
      {"13999.999", nullptr, "", "", ""},
      {"18100", "17m", "18100", "ALL", "18.100"},
      {"21080", "15m", "21080", "15M", "21.080"},
      {"24920", "12m", "24920", "ALL", "24.920"},
      {"28080", "10m", "28080", "10M", "28.080"},
      {"50300", "6m", "50", "6M", "50.300"},
      {"144100", "2m", "144", "2M", "144.100"},
      {"432100.125", "70cm", "432", "432", "432.100125"},
      {"1296000", "23cm", "1.2G", "1.2G", "1296.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.khz);
    const auto hz = qsolog::parse_khz(c.khz);
    // A frequency outside the bands must still parse; it is the band lookup after it that finds
    // nothing.
    ASSERT_TRUE(hz);
    const qsolog::Band* band = qsolog::band_of(*hz);
    EXPECT_EQ(band != nullptr, c.adif != nullptr);
    if (!band) continue;
    // Compares the characters; a plain equality check would compare the two pointers.
    EXPECT_STREQ(band->adif, c.adif);
    EXPECT_EQ(qsolog::mhz_text(*hz), c.freq_mhz);
    qsolog::CabrilloOptions options;
    options.callsign = "JA1ABC";
    options.contest = "X";
    options.freq_hz = *hz;
    const std::string text = qsolog::write_cabrillo({qso("JH1XYZ", 0, "001", "042")}, options);
    EXPECT_NE(text.find("CATEGORY-BAND: " + std::string(c.category) + "\r\n"), std::string::npos);
    const size_t line = text.find("QSO: ");
    ASSERT_NE(line, std::string::npos);
    // The column is five characters wide and right-aligned, so 50 is preceded by three spaces. The
    // padding is an unsigned subtraction, so an expected text longer than five characters would
    // wrap to a huge count.
    EXPECT_EQ(text.substr(line + 5, 5), std::string(5 - std::strlen(c.freq_column), ' ') +
                                            c.freq_column);
  }
  // A dot needs digits on both sides, and at most three decimals are taken, since 1.2345 kHz would
  // be a fraction of a hertz. Signs, trailing spaces and values too large are refused as well.
  for (const char* bad : {"", "14.", ".5", "abc", "1.2345", "-5", "14080 ", "99999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(qsolog::parse_khz(bad));
  }
}

TEST(WritersTest, ZonesAndOffsets) {
  struct Offset {
    const char* text;
    std::optional<int> minutes;
  };
  // Minutes east of UTC: -0530 is -(5 * 60 + 30) = -330. An empty optional means the text is
  // refused, as for a missing sign, a lone minute digit, minutes of 60 or anything beyond +14:00.
  const Offset offsets[] = {{"+9", 540},      {"+09:00", 540}, {"-0530", -330}, {"-03:30", -210},
                            {"+14", 840},     {"+14:01", {}},  {"9", {}},       {"+9:5", {}},
                            {"+123", {}},     {"+09:60", {}},  {"", {}},        {"+", {}}};
  for (const Offset& o : offsets) {
    SCOPED_TRACE(o.text);
    EXPECT_EQ(qsolog::parse_utc_offset(o.text), o.minutes);
  }
  // The host zone follows TZ, with its daylight saving rules.
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the text that getenv returned; afterwards the pointer
  // serves only to tell whether TZ was set.
  const std::string before = saved ? saved : "";
  struct Zone {
    const char* tz;
    qsolog::DateTime local;
    int utc_day, utc_hour;
  };
  // POSIX zone strings count hours west of UTC, so JST-9 is nine hours ahead: 08:59 on the 16th is
  // 23:59 UTC on the 15th. The same Central European rule gives 07:59 in January and 06:59 in
  // July, and the New York evening runs over into the next year.
  const Zone zones[] = {
      {"JST-9", {1989, 3, 16, 8, 59, 0}, 15, 23},
      {"UTC0", {1989, 3, 16, 8, 59, 0}, 16, 8},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {1989, 1, 16, 8, 59, 0}, 16, 7},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {1989, 7, 16, 8, 59, 0}, 16, 6},
      {"EST5EDT,M4.1.0,M10.5.0", {1989, 12, 31, 22, 0, 0}, 1, 3},
  };
  for (const Zone& z : zones) {
    SCOPED_TRACE(z.tz);
    setenv("TZ", z.tz, 1);
    // Makes the C library take up the TZ value just set before the host zone is used.
    tzset();
    const auto utc = qsolog::Zone::host().to_utc(z.local);
    ASSERT_TRUE(utc);
    const qsolog::DateTime t = qsolog::utc_of(*utc);
    EXPECT_EQ(t.day, z.utc_day);
    EXPECT_EQ(t.hour, z.utc_hour);
    EXPECT_EQ(t.minute, z.local.minute);
  }
  if (saved) setenv("TZ", before.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  // 540 minutes is nine hours, so 08:00 on New Year's Day falls back across day, month and year at
  // once.
  const auto fixed = qsolog::Zone::fixed(540).to_utc({2000, 1, 1, 8, 0, 0});
  ASSERT_TRUE(fixed);
  const qsolog::DateTime t = qsolog::utc_of(*fixed);
  EXPECT_EQ(std::tie(t.year, t.month, t.day, t.hour), std::make_tuple(1999, 12, 31, 23));
}

}  // namespace
