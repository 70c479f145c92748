// Note bodies written from plain text and from Delta documents, and read back;
// image sources under the safe-address rule; hostile bodies that once took the
// parser seconds and gigabytes, and ordinary long ones that must keep every
// tag when deep markup is cut.

#include "notes/delta_document.h"
#include "notes/delta_to_html.h"
#include "notes/html_to_delta.h"
#include "notes/note_content.h"

#include <QRegularExpression>
#include <QTest>

using namespace ketravo;

namespace {

// The ops must be valid: the optional is dereferenced directly, and nlohmann's parse throws on
// malformed JSON.
DeltaDocument documentFrom(const char* ops)
{
    return *DeltaDocument::fromJson(nlohmann::ordered_json::parse(ops));
}

// The counterpart of documentFrom. For ops written compactly and in the document's own key order
// the two give back the same text, which is what roundTrip compares.
QString opsOf(const DeltaDocument& document)
{
    return QString::fromStdString(document.toJson()["ops"].dump());
}

// Fills %1 with the index, counting from 0, so 1000 rounds end with "w999", the word
// longOrdinaryBodiesKeepTheirMarkup looks for.
QString numbered(const QString& pattern, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        text += pattern.arg(i);
    }
    return text;
}

} // namespace

// The writer and the reader are tested against each other from both ends: roundTrip starts from
// ops and expects the same ops, while bodyIsFixedPoint starts from foreign HTML, which the first
// pass may rewrite, and expects the second pass to change nothing. writtenMarkup pins the exact
// HTML, which a round trip alone would leave open. No row shares state with another.
class TestNoteHtml : public QObject
{
    Q_OBJECT

private slots:
    void plainTextToHtml_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        // A line feed becomes a break inside the one paragraph, not a second paragraph.
        QTest::newRow("escaped lines") << "a<b\nc"
                                       << "<p>a&lt;b<br/>c</p>";
        QTest::newRow("white space only") << "   "
                                          << "";
        // The ampersand has to be escaped before the angle brackets; in the other order "<" would
        // become "&lt;" and then "&amp;lt;". A typed "&lt;" must come out as "&amp;lt;" to be read
        // back as typed.
        QTest::newRow("ampersand first") << "&lt; & >"
                                         << "<p>&amp;lt; &amp; &gt;</p>";
        // Once there is a word, the leading space and both trailing line feeds are kept, unlike in
        // text of white space alone.
        QTest::newRow("kept untrimmed") << " a\n\n"
                                        << "<p> a<br/><br/></p>";
    }

    void plainTextToHtml()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QCOMPARE(plainTextToNoteHtml(text), html);
    }

    // Without escaping, "<two>" would be read as an unknown tag and lost. The line feeds return as
    // single spaces, even the double one, because reading plain text collapses white space.
    void plainTextWordsSurvive()
    {
        const QString text = QStringLiteral("one <two>\n&three;\n\nfour");
        QCOMPARE(noteBodyToPlainText(plainTextToNoteHtml(text)),
                 QStringLiteral("one <two> &three; four"));
    }

    // Documents the editor produces must come back from their HTML unchanged.
    void roundTrip_data();

    void roundTrip()
    {
        QFETCH(QString, ops);
        // The temporary from toUtf8() lives until the end of this statement, so the pointer stays
        // valid while documentFrom parses it.
        const DeltaDocument document = documentFrom(ops.toUtf8().constData());
        const QString html = documentToNoteHtml(document);
        // The comparison is on text, so a row must be written the way the document writes it:
        // inserts with equal attributes joined, keys and attributes in its order.
        QCOMPARE(opsOf(noteBodyToDocument(html)), ops);
    }

    void writtenMarkup_data();

    void writtenMarkup()
    {
        QFETCH(QString, ops);
        QFETCH(QString, html);
        QCOMPARE(documentToNoteHtml(documentFrom(ops.toUtf8().constData())), html);
    }

    // A body written by this client is stable: reading and writing it again
    // changes nothing, so saving an untouched note never alters it.
    void bodyIsFixedPoint_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("foreign markup")
            << "<div>a <b>b</b><p>c<br>d</p></div><ul><li>x<ol><li>y</li></ol></li></ul>";
        QTest::newRow("tables and unknown tags")
            << "<table><tr><td>a</td><td>b</td></tr></table><x-note>kept</x-note>";
        // The handler, the script, the link target and the style go in the first pass; the words
        // "a" and "d" have to stay.
        QTest::newRow("hostile") << "<p onclick=\"x()\">a<script>b()</script>"
                                    "<a href=\"javascript:c\">d</a><style>e</style></p>";
        // The HTML standard ignores one line feed right after <pre>, so a code block that starts
        // with empty lines is where each further pass could lose a line.
        QTest::newRow("code") << "<pre>\n\nx\n  y\n\n</pre>";
    }

    void bodyIsFixedPoint()
    {
        QFETCH(QString, html);
        const QString once = documentToNoteHtml(noteBodyToDocument(html));
        // The second pass is compared with the first, not with the input, because foreign markup
        // may be normalised once.
        QCOMPARE(documentToNoteHtml(noteBodyToDocument(once)), once);
        QCOMPARE(noteBodyToPlainText(once), noteBodyToPlainText(html));
    }

    void imageSourcesFollowTheSafeAddressRule_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("kept");
        QTest::newRow("web") << "https://x.test/i.png" << true;
        QTest::newRow("plain web") << "http://x.test/i.png" << true;
        QTest::newRow("relative") << "/files/i.png" << true;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("script with white space in the scheme") << " java\tscript:alert(1)" << false;
        // An image type does not help: the data scheme itself is refused.
        QTest::newRow("data") << "data:image/svg+xml;base64,PHN2Zz4=" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // As a link target mailto is kept, as the inline styles row of roundTrip shows; as an
        // image source it is not.
        QTest::newRow("mail") << "mailto:a@x.test" << false;
    }

    // The rule is checked on the way in and again on the way out, because a document can be built
    // without going through the HTML reader.
    void imageSourcesFollowTheSafeAddressRule()
    {
        QFETCH(QString, source);
        QFETCH(bool, kept);
        // nlohmann turns a list of pairs that begin with a string into an object, so this is
        // {"image": source}, the form an image embed has in the ops.
        const nlohmann::ordered_json image{{"image", source.toStdString()}};
        const QString read = opsOf(noteBodyToDocument(
            QStringLiteral("<p>a<img src=\"%1\"></p>").arg(source.toHtmlEscaped())));
        // Dumping the expected insert gives it the same JSON escaping as the ops it is searched
        // in, such as \t for a tab.
        const QString imageOp =
            QString::fromStdString(nlohmann::ordered_json{{"insert", image}}.dump());
        QCOMPARE(read.contains(imageOp), kept);
        // Only the opening quote is matched: the insert is "a" beside a kept image, but "a\n" when
        // the image is dropped.
        QVERIFY(read.contains(QStringLiteral("\"a")));

        // Built by hand so that the source reaches the writer unfiltered and the writer has to
        // refuse it on its own.
        DeltaDocument document;
        document.insert(QStringLiteral("a"));
        document.insertEmbed(image);
        document.insert(QStringLiteral("\n"));
        const QString written = documentToNoteHtml(document);
        QCOMPARE(written.contains(QStringLiteral("<img")), kept);
        QVERIFY(!written.contains(QStringLiteral("script:")));
    }

    // Sizes that took tens of seconds and gigabytes when the parser's work grew
    // with the square of the body; the figures are measured by bench_note_html.
    void hostileShapesStillConvert_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plainText");
        const int paragraphs = 4000;
        // The HTML standard reopens unclosed formats in each new paragraph but keeps at most three
        // alike. The differing colours escape that limit, so plain reopening would build 1 + 2 +
        // ... + 4000, about 8 million elements.
        QTest::newRow("unclosed fonts, each before a paragraph")
            << numbered(QStringLiteral("<font color=c%1><p>t"), paragraphs)
            << QStringLiteral("t\n").repeated(paragraphs)
            << QStringLiteral("t ").repeated(paragraphs).trimmed();
        // 220000 tags of 5 characters each make the 1.1 million.
        QTest::newRow("1.1 MB of nested divs")
            << QStringLiteral("<div>").repeated(220000) + QStringLiteral("word")
            << QStringLiteral("word\n") << QStringLiteral("word");
        QTest::newRow("nested bold and lists")
            << QStringLiteral("<b><ul><li>").repeated(50000) + QStringLiteral("word")
            << QStringLiteral("word\n") << QStringLiteral("word");
    }

    void hostileShapesStillConvert()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QFETCH(QString, plainText);
        QCOMPARE(noteBodyToPlainText(html), plainText);
        const DeltaDocument document = noteBodyToDocument(html);
        QString read = document.toPlainText();
        // Cut or nested blocks may leave empty lines before the first word. Only leading line
        // feeds are removed, so a surplus line further on still fails.
        read.remove(QRegularExpression(QStringLiteral("^\n+")));
        QCOMPARE(read, text);
        QCOMPARE(noteBodyToPlainText(documentToNoteHtml(document)), plainText);
    }

    // Long bodies of ordinary markup: the cut of deep markup must not take any of it.
    void longOrdinaryBodiesKeepTheirMarkup_data()
    {
        // The "lines" column is the expected number of line feeds. The marker is a piece of the
        // ops that must still turn up at the end of the body; an empty one skips that check.
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("marker");
        // A new <p> ends the open one, so these are 1000 neighbours and not 1000 levels.
        QTest::newRow("unclosed paragraphs")
            << numbered(QStringLiteral("<p>w%1"), 1000) << 1000 << QString();
        QTest::newRow("unclosed list items")
            << QStringLiteral("<ul>") + numbered(QStringLiteral("<li>w%1"), 1000) << 1000
            << QStringLiteral("\"list\":\"bullet\"");
        QTest::newRow("closed formats")
            << QStringLiteral("<p>") +
                   numbered(QStringLiteral("<b>w%1</b> <font>f</font> "), 1000) +
                   QStringLiteral("</p>")
            << 1 << QStringLiteral("\"bold\":true");
        // Each row has two cells and each cell gives one line: 2 × 1000 = 2000.
        QTest::newRow("table rows without end tags")
            << QStringLiteral("<table>") + numbered(QStringLiteral("<tr><td>w%1<td>x"), 1000)
            << 2000 << QString();
        // 1000 lines with a font and one bold line make 1001. The bold comes last, after all the
        // unclosed fonts, where a cut that counted them as depth would take it.
        QTest::newRow("unclosed fonts alike, then bold")
            << numbered(QStringLiteral("<p><font face=x>w%1"), 1000) +
                   QStringLiteral("<p><b>bold</b>")
            << 1001 << QStringLiteral("\"bold\":true");
        QTest::newRow("headings without end tags")
            << numbered(QStringLiteral("<h2>w%1"), 1000) << 1000 << QStringLiteral("\"header\":2");
        QTest::newRow("links without end tags")
            << numbered(QStringLiteral("<p>w%1 <a href='https://x.test/'>l"), 1000) << 1000
            << QStringLiteral("\"link\":\"https://x.test/\"");
    }

    void longOrdinaryBodiesKeepTheirMarkup()
    {
        QFETCH(QString, html);
        QFETCH(int, lines);
        QFETCH(QString, marker);
        const DeltaDocument document = noteBodyToDocument(html);
        QCOMPARE(document.toPlainText().count(u'\n'), lines);
        const QString ops = opsOf(document);
        QVERIFY(ops.contains(QStringLiteral("w999")));
        if (!marker.isEmpty()) {
            // Attributes are written after the text they belong to, so the marker for "w999" or
            // its line stands behind that word. Finding a marker somewhere would not do: those at
            // the start of the body would hide a loss at its end.
            const qsizetype last = ops.lastIndexOf(marker);
            QVERIFY(last >= 0);
            // On failure the message shows the last 300 characters of the ops, where the markup is
            // missing.
            QVERIFY2(ops.indexOf(QStringLiteral("w999")) < last, qPrintable(ops.right(300)));
        }
    }
};

// Kept out of the class: moc does not read raw strings with a delimiter.
void TestNoteHtml::roundTrip_data()
{
    QTest::addColumn<QString>("ops");
    QTest::newRow("paragraphs and empty line") << R"([{"insert":"a\n\nb\n"}])";
    QTest::newRow("markup characters") << "[{\"insert\":\"<b>&amp;</b> \\\"q\\\"\\n\"}]";
    // The spaces at the start, inside and at the end, and the line of two spaces, have to return
    // as ordinary spaces in the same number.
    QTest::newRow("spaces a browser collapses")
        << R"([{"insert":" lead  double   triple trail \n  \n"}])";
    QTest::newRow("headers") << R"([{"insert":"T"},{"insert":"\n","attributes":{"header":1}},)"
                                R"({"insert":"s"},{"insert":"\n","attributes":{"header":6}}])";
    // The attributes stand in the order the document writes them, for instance "link" before
    // "bold"; another order fails the text comparison. The quotes in the address also test the
    // escaping of attribute values.
    QTest::newRow("inline styles")
        << R"([{"insert":"b","attributes":{"bold":true}},{"insert":" "},)"
           R"({"insert":"all","attributes":{"bold":true,"italic":true,"underline":true,)"
           R"("strike":true,"code":true}},{"insert":" "},)"
           R"({"insert":"x","attributes":{"link":"https://x.test/?a=1&b=\"2\""}},)"
           R"({"insert":"y","attributes":{"link":"mailto:a@x.test","bold":true}},)"
           R"({"insert":"\n"}])";
    // "b" and "c" differ in kind at the same indent, "d" jumps from indent 1 to 3, and "e" falls
    // back to 0. The skipped level must not come back as an item of its own.
    QTest::newRow("lists with indents and kinds")
        << R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},)"
           R"({"insert":"b"},{"insert":"\n","attributes":{"list":"bullet","indent":1}},)"
           R"({"insert":"c"},{"insert":"\n","attributes":{"list":"checked","indent":1}},)"
           R"({"insert":"d"},{"insert":"\n","attributes":{"list":"ordered","indent":3}},)"
           R"({"insert":"e"},{"insert":"\n","attributes":{"list":"ordered"}},)"
           R"({"insert":"f"},{"insert":"\n","attributes":{"list":"bullet"}},)"
           R"({"insert":"g\n"}])";
    // The outer item is just a line feed with a list attribute; it must neither vanish nor merge
    // with "x".
    QTest::newRow("empty item holding a nested list")
        << R"([{"insert":"\n","attributes":{"list":"bullet"}},)"
           R"({"insert":"x"},{"insert":"\n","attributes":{"list":"bullet","indent":1}}])";
    QTest::newRow("blockquote lines")
        << R"([{"insert":"q"},{"insert":"\n\n","attributes":{"blockquote":true}},)"
           R"({"insert":"p\n"}])";
    // The block begins and ends with an empty line, and its text has two spaces on either side.
    // The first line feed is the one an HTML parser may swallow after <pre>.
    QTest::newRow("code block with empty ends and indentation")
        << R"j([{"insert":"\n","attributes":{"code-block":true}},)j"
           R"j({"insert":"  if (a < b)  "},)j"
           R"j({"insert":"\n\n","attributes":{"code-block":true}},{"insert":"after\n"}])j";
    // The plain line "p" between them must keep the blocks apart, with neither taking it in.
    QTest::newRow("two code blocks apart")
        << R"([{"insert":"a"},{"insert":"\n","attributes":{"code-block":true}},)"
           R"({"insert":"p\nb"},{"insert":"\n","attributes":{"code-block":true}}])";
    // The divider has its own line feed after it, so it stands on a line of its own; the "&" in
    // the address must be escaped and decoded exactly once.
    QTest::newRow("image and divider")
        << R"([{"insert":"a"},{"insert":{"image":"https://x.test/i.png?a=1&b=2"}},)"
           R"({"insert":"\n"},{"insert":{"divider":true}},{"insert":"\nb\n"}])";
}

void TestNoteHtml::writtenMarkup_data()
{
    QTest::addColumn<QString>("ops");
    QTest::addColumn<QString>("html");
    // Spaces and line feeds alone are no content, so the body is the empty string and not a row of
    // empty paragraphs.
    QTest::newRow("no words") << R"([{"insert":"  \n\n"}])"
                              << "";
    QTest::newRow("script text escaped") << R"([{"insert":"<script>x()</script>\n"}])"
                                         << "<p>&lt;script&gt;x()&lt;/script&gt;</p>";
    QTest::newRow("unsafe link dropped")
        << R"j([{"insert":"x","attributes":{"link":"javascript:alert(1)"}},{"insert":"\n"}])j"
        << "<p>x</p>";
    // The address starts with "/" and is kept as a relative one. Escaping its quotes keeps onclick
    // inside the href value instead of making it an attribute.
    QTest::newRow("attribute quotes escaped")
        << R"([{"insert":"x","attributes":{"link":"/a\" onclick=\"b"}},{"insert":"\n"}])"
        << "<p><a href=\"/a&quot; onclick=&quot;b\">x</a></p>";
    // The last line is written even though no line feed ends it.
    QTest::newRow("missing final line feed") << R"([{"insert":"a\nb"}])"
                                             << "<p>a</p><p>b</p>";
    // The video, the colour and the alignment leave no trace, and header 9 falls back to a plain
    // paragraph.
    QTest::newRow("unknown embed and attributes left out")
        << R"([{"insert":"a","attributes":{"color":"red"}},{"insert":{"video":"v"}},)"
           R"({"insert":"\n","attributes":{"align":"center","header":9}}])"
        << "<p>a</p>";
}

QTEST_GUILESS_MAIN(TestNoteHtml)
#include "test_note_html.moc"
