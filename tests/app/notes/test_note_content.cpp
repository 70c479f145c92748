// Note bodies: their words as plain text, and their rich text as a Delta document.

#include "notes/delta_document.h"
#include "notes/note_content.h"

#include <QTest>

using namespace ketravo;

namespace {

// Returns the ops array alone, as compact JSON: dump() without an indent adds no white space, so
// the rows of document_data can be compared character by character. The order of keys therefore
// counts as well, "insert" before "attributes".
QString deltaJson(const QString& html)
{
    return QString::fromStdString(noteBodyToDocument(html).toJson()["ops"].dump());
}

QString repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

} // namespace

// Qt Test pairs a slot with the one of the same name plus _data, which runs first; the test then
// runs once per row and QFETCH reads the columns by name. Renaming a slot or a column has to be
// done on both sides. The class has no fields, so no row depends on another.
class TestNoteContent : public QObject
{
    Q_OBJECT

private slots:
    // The rows pin one rule set: a block boundary or a break separates words by a single space,
    // runs of white space collapse, the ends are trimmed, and inline tags add nothing.
    void plainText_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        // The no-break space comes out as an ordinary space, and the paragraph boundary as
        // another.
        QTest::newRow("paragraphs and nbsp") << "<p>Hi&nbsp;there</p><p>x</p>"
                                             << "Hi there x";
        QTest::newRow("upper-case break") << "a<BR/>b"
                                          << "a b";
        QTest::newRow("inline tags join") << "<p>un<b>believ</b>able</p>"
                                          << "unbelievable";
        QTest::newRow("block opening separates") << "a<div>b</div>"
                                                 << "a b";
        // The "d" follows a closed <dt> without a tag of its own, so the end of a block must
        // separate words just as its start does.
        QTest::newRow("section blocks separate") << "a<section>b</section><dl><dt>c</dt>d</dl>"
                                                 << "a b c d";
        QTest::newRow("list items") << "<ul><li>one</li><li>two</li></ul>"
                                    << "one two";
        QTest::newRow("table cells") << "<table><tr><td>a</td><td>b</td></tr></table>"
                                     << "a b";
        // "&amp;lt;" has to stop at "&lt;". A second decoding pass would turn it into "<".
        QTest::newRow("entities decoded once") << "<p>&amp;lt; &quot;q&quot; &#39;s&#39;</p>"
                                               << "&lt; \"q\" 's'";
        QTest::newRow("white space runs") << "  <p>\n  a \t b\n</p>  "
                                          << "a b";
        QTest::newRow("plain text") << "just words"
                                    << "just words";
        // Removing just the tags would leave the script and the style rule among the words, so
        // their content has to go too.
        QTest::newRow("script and style dropped")
            << "<p>a</p><script>alert('x')</script><style>p{color:red}</style><p>b</p>"
            << "a b";
        QTest::newRow("comment dropped") << "a<!-- hidden -->b"
                                         << "ab";
        // </b> arrives while <i> is still open, and <p> is never closed; the words must survive
        // both.
        QTest::newRow("broken markup") << "<p>unclosed <b>bold <i>mixed</b> end"
                                       << "unclosed bold mixed end";
        QTest::newRow("stray closing tags") << "</div></p>text</li>"
                                            << "text";
        QTest::newRow("unknown tags keep text") << "<x-note>kept</x-note>"
                                                << "kept";
    }

    void plainText()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(noteBodyToPlainText(html), expected);
    }

    // An embedded item is content: an image or a rule alone must survive every
    // "empty body" rule, or the editor and the merge would drop it.
    void emptyBody_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("empty");
        QTest::newRow("nothing") << QString() << true;
        QTest::newRow("empty paragraph") << QStringLiteral("<p><br></p>") << true;
        QTest::newRow("white space") << QStringLiteral("<p> &nbsp; </p><p></p>") << true;
        QTest::newRow("a word") << QStringLiteral("<p>x</p>") << false;
        QTest::newRow("an image alone") << QStringLiteral("<p><img src=\"i.png\"></p>") << false;
        QTest::newRow("a rule alone") << QStringLiteral("<hr>") << false;
    }

    // Three views of emptiness have to agree: the HTML test, the document's own test and the
    // written HTML. A document for an empty body still holds one line feed, so hasContent() cannot
    // simply ask whether there are ops.
    void emptyBody()
    {
        QFETCH(QString, html);
        QFETCH(bool, empty);
        QCOMPARE(isNoteBodyEmpty(html), empty);
        const DeltaDocument document = noteBodyToDocument(html);
        QCOMPARE(document.hasContent(), !empty);
        QCOMPARE(documentToNoteHtml(document).isEmpty(), empty);
    }

    // Inline styles sit on the text, while the kind of a line sits on the line feed that ends it:
    // <h1>T</h1> gives a plain "T" and then "\n" with header 1. Neighbouring inserts with equal
    // attributes are joined into one.
    void document_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("ops");
        QTest::newRow("empty body") << "<p> </p>"
                                    << R"([{"insert":"\n"}])";
        // The line feed between the two paragraphs is source layout and must not become an empty
        // line.
        QTest::newRow("paragraphs") << "<p>a</p>\n<p>b</p>"
                                    << R"([{"insert":"a\nb\n"}])";
        // A break alone in a paragraph stands for one empty line, not two: "a\n", "\n", "b\n".
        QTest::newRow("empty paragraph kept") << "<p>a</p><p><br></p><p>b</p>"
                                              << R"([{"insert":"a\n\nb\n"}])";
        QTest::newRow("line break") << "<p>a<br>b</p>"
                                    << R"([{"insert":"a\nb\n"}])";
        QTest::newRow("inline styles")
            << "<p><strong>b</strong> <em>i</em> <u>u</u> <s>s</s> <code>c</code></p>"
            << R"([{"insert":"b","attributes":{"bold":true}},{"insert":" "},)"
               R"({"insert":"i","attributes":{"italic":true}},{"insert":" "},)"
               R"({"insert":"u","attributes":{"underline":true}},{"insert":" "},)"
               R"({"insert":"s","attributes":{"strike":true}},{"insert":" "},)"
               R"({"insert":"c","attributes":{"code":true}},{"insert":"\n"}])";
        QTest::newRow("nested styles")
            << "<b>x<i>y</i></b>"
            << R"([{"insert":"x","attributes":{"bold":true}},)"
               R"({"insert":"y","attributes":{"bold":true,"italic":true}},)"
               R"({"insert":"\n"}])";
        QTest::newRow("headers") << "<h1>T</h1><h6>s</h6>"
                                 << R"([{"insert":"T"},{"insert":"\n","attributes":{"header":1}},)"
                                    R"({"insert":"s"},{"insert":"\n","attributes":{"header":6}}])";
        // The indent is the nesting depth less one and is left out at zero, so "c", two lists
        // deep, gets 1. The inner list opens inside the item of "b", whose line must be ended
        // before "c" starts.
        QTest::newRow("lists")
            << "<ol><li>a</li><li>b<ul><li>c</li></ul></li></ol>"
            << R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},)"
               R"({"insert":"b"},{"insert":"\n","attributes":{"list":"ordered"}},)"
               R"({"insert":"c"},{"insert":"\n","attributes":{"list":"bullet","indent":1}}])";
        // The data-list mark wins over the tag: an <ol> item marked "bullet" is a bullet.
        QTest::newRow("editor list marks")
            << R"(<ol><li data-list="bullet">a</li></ol>)"
            << R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"bullet"}}])";
        QTest::newRow("blockquote")
            << "<blockquote>q</blockquote>"
            << R"([{"insert":"q"},{"insert":"\n","attributes":{"blockquote":true}}])";
        // Each line of the <pre> becomes a code line of its own. The raw strings need the
        // delimiter j because the text contains a closing parenthesis followed by a quote, which
        // would end a plain R"( literal.
        QTest::newRow("code block keeps spaces")
            << "<pre>if (a)\n    b();</pre>"
            << R"j([{"insert":"if (a)"},{"insert":"\n","attributes":{"code-block":true}},)j"
               R"j({"insert":"    b();"},{"insert":"\n","attributes":{"code-block":true}}])j";
        QTest::newRow("web link")
            << R"(<a href="https://x.test/a?b=1">x</a>)"
            << R"([{"insert":"x","attributes":{"link":"https://x.test/a?b=1"}},{"insert":"\n"}])";
        // The scheme is hidden behind a leading space and a tab. The link goes, the text stays,
        // and without attributes it joins the final line feed in one insert.
        QTest::newRow("script link dropped") << "<a href=\" java\tscript:alert(1)\">x</a>"
                                             << R"([{"insert":"x\n"}])";
        QTest::newRow("image embed")
            << R"(<p>a<img src="i.png"></p>)"
            << R"([{"insert":"a"},{"insert":{"image":"i.png"}},{"insert":"\n"}])";
        QTest::newRow("text beside a block") << "<div>a<p>b</p>c</div>"
                                             << R"([{"insert":"a\nb\nc\n"}])";
        QTest::newRow("script never leaks") << "<p>a<script>evil()</script></p>"
                                            << R"([{"insert":"a\n"}])";
    }

    void document()
    {
        QFETCH(QString, html);
        QFETCH(QString, ops);
        QCOMPARE(deltaJson(html), ops);
    }

    // fromJson() takes the bare ops array as well as the object that holds it under "ops", and
    // both must give the same document. Any row of types is covered from the other side by a JSON
    // string, which must give an empty optional.
    void deltaJsonRoundTrip()
    {
        const DeltaDocument document =
            noteBodyToDocument(QStringLiteral("<h2>T</h2><p><b>x</b><img src=\"i\"></p>"));
        const auto bare = DeltaDocument::fromJson(document.toJson()["ops"]);
        // QVERIFY leaves the slot on failure, so the dereference below is reached only with a
        // value.
        QVERIFY(bare.has_value());
        QCOMPARE(*bare, document);
        QCOMPARE(DeltaDocument::fromJson(document.toJson()), bare);
        QVERIFY(!DeltaDocument::fromJson(nlohmann::ordered_json("text")).has_value());
    }

    // Deep or broken nesting must neither crash nor lose the words.
    void hostileNesting_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("divs") << repeated(QStringLiteral("<div>"), 3000) + QStringLiteral("word");
        QTest::newRow("bold") << repeated(QStringLiteral("<b><i>"), 3000) + QStringLiteral("word");
        // Two elements per round, so 2000 are open when the word arrives.
        QTest::newRow("lists") << repeated(QStringLiteral("<ul><li>"), 1000) +
                                      QStringLiteral("word");
        // A comment that never ends swallows the rest of the body, the script included.
        QTest::newRow("unclosed comment") << QStringLiteral("word<!-- <script>x</script>");
    }

    void hostileNesting()
    {
        QFETCH(QString, html);
        QCOMPARE(noteBodyToPlainText(html), QStringLiteral("word"));
        // A looser check than the one above, since nested blocks may put line feeds around the
        // word.
        QVERIFY(noteBodyToDocument(html).toPlainText().contains(QStringLiteral("word")));
    }
};

QTEST_GUILESS_MAIN(TestNoteContent)
#include "test_note_content.moc"
