// The station window's command line: what it takes, and what ends the program before any window.
#include <QtTest>

#include <sstream>

#include "station_app/station_options.h"

// Qt test slots for the station's command line: one full argument list must parse with exit status
// 0 and yield matches and ports, and each data row of endsBeforeAnyWindow must yield no options, a
// given exit status and a given piece of printed text.
class StationOptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void everyOptionIsTaken() {
    std::ostringstream out, err;
    // Starts at -1 so that comparing it with 0 shows the parser wrote a status, not that it was
    // left alone.
    int status = -1;
    auto options = pellar::ParseStationOptions(
        {"--simulate", "d.json", "--trace", "t.jsonl", "--encoding", "GBK", "--list", "l.txt", "--match",
         "0x1234:5678,1234:5679", "--ports", "1-1.1=A1,1-1.2", "--record", "r.jsonl", "--store", "u.db"},
        out, err, &status);
    QVERIFY(options.has_value());
    QCOMPARE(status, 0);
    QCOMPARE(options->link.simulate_file, std::string("d.json"));
    QCOMPARE(options->link.trace_file, std::string("t.jsonl"));
    QCOMPARE(options->link.encoding, std::string("GBK"));
    QCOMPARE(options->list_path, std::string("l.txt"));
    QCOMPARE(options->record_path, std::string("r.jsonl"));
    QCOMPARE(options->store, std::string("u.db"));
    std::vector<pellar::DevicePair> matches;
    std::vector<pellar::StationPort> ports;
    std::string error;
    // The --match and --ports values stay strings in the options until ParseChoices splits them;
    // "0x1234:5678,1234:5679" gives two pairs, with or without the 0x prefix.
    QVERIFY(pellar::ParseChoices(*options, &matches, &ports, &error));
    QCOMPARE(matches.size(), std::size_t(2));
    QCOMPARE(matches[1].product_id, std::uint16_t(0x5679));
    // "1-1.1=A1,1-1.2" gives two ports; the second has no "=LABEL", so its label is empty.
    QCOMPARE(ports.size(), std::size_t(2));
    QCOMPARE(ports[0].label, std::string("A1"));
    QCOMPARE(ports[1].label, std::string());
  }

  // Each row gives the arguments, the exit status expected (0 for --help and --version, 2 for
  // every mistake) and a text that must appear somewhere in what was printed.
  void endsBeforeAnyWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("told");  // part of what was printed
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--match";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "1.0.0.1";
    QTest::newRow("a match that is no pair")
        << QStringList{"--match", "12345678"} << 2 << "--match takes VID:PID in hexadecimal";
    // A product id of zero is refused, and the message quotes the offending item.
    QTest::newRow("a zero product id") << QStringList{"--match", "1234:0"} << 2 << "\"1234:0\"";
    QTest::newRow("a bad second pair") << QStringList{"--match", "1234:5678,12"} << 2 << "\"12\"";
    QTest::newRow("a label without a port") << QStringList{"--ports", "=A1"} << 2 << "PORT=LABEL";
    QTest::newRow("an empty label") << QStringList{"--ports", "1-1.1="} << 2 << "\"1-1.1=\"";
    QTest::newRow("a port twice") << QStringList{"--ports", "1-1.1=A1,1-1.1=A2"} << 2 << "twice";
    QTest::newRow("an unknown option") << QStringList{"--once"} << 2 << "--once";
    QTest::newRow("a list beside a profile")
        << QStringList{"--profile", "line.toml", "--list", "l.txt"} << 2 << "--list cannot be given with --profile";
    QTest::newRow("ports beside a profile")
        << QStringList{"--profile", "line.toml", "--ports", "1-1"} << 2 << "--ports cannot be given with --profile";
    // A stray comma or an empty value is a mistake, and never takes the next option as a port.
    QTest::newRow("only a comma") << QStringList{"--ports", ",", "--record", "r.jsonl"} << 2 << "not \",\"";
    QTest::newRow("only commas") << QStringList{"--ports", ",,", "--record", "r.jsonl"} << 2 << "not \",,\"";
    QTest::newRow("an empty port list") << QStringList{"--ports", "", "--record", "r.jsonl"} << 2 << "not \"\"";
    QTest::newRow("an empty item") << QStringList{"--ports", "1-1.1,,1-1.2"} << 2 << "not \"1-1.1,,1-1.2\"";
    QTest::newRow("a trailing comma in a match") << QStringList{"--match", "1234:5678,"} << 2 << "not \"1234:5678,\"";
    QTest::newRow("an empty record") << QStringList{"--record", ""} << 2 << "--record: takes a file name, not \"\"";
  }

  void endsBeforeAnyWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, told);
    std::vector<std::string> words;
    for (const QString& argument : arguments) words.push_back(argument.toStdString());
    std::ostringstream out, err;
    // -1 again, so a parser that never sets the status fails the comparison with 0 for help and
    // version.
    int ended = -1;
    QVERIFY(!pellar::ParseStationOptions(words, out, err, &ended).has_value());
    QCOMPARE(ended, status);
    // Standard output and error are searched together, so a row passes whichever stream the text
    // went to; on failure both are printed.
    QVERIFY2(QString::fromStdString(out.str() + err.str()).contains(told), (out.str() + err.str()).c_str());
  }
};

// No GUI application is needed: parsing builds no window.
QTEST_GUILESS_MAIN(StationOptionsTest)
#include "station_options_test.moc"
