#include <QtTest>

#include "schedule/lesson_rules.h"

class TestLessonRules : public QObject {
    Q_OBJECT

private slots:
    void keys_data();
    void keys();
    void lesson_name();
    void aspect_cleaning_data();
    void aspect_cleaning();
    void title_filter_data();
    void title_filter();
    void fields_from_name_data();
    void fields_from_name();
};

// A row gives the text, then the course key (subject plus edition), then the subject key alone.
// With a matched edition the whole name before the bracket is the subject; in the plain form it is
// the first two characters, followed by a default edition: 沪粤 for 物理, 人教 for other subjects that
// take one.
void TestLessonRules::keys_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("course_key");
    QTest::addColumn<QString>("subject_key");

    // Examples that come with the rules.
    QTest::newRow("edition") << "数学（北师大版）分数的意义"
                             << "数学北师大"
                             << "数学";
    // Subjects such as 道德, 语文 and 化学 carry no edition, so both keys are equal.
    QTest::newRow("morality 部编") << "道德与法治（部编版）"
                                   << "道德"
                                   << "道德";
    QTest::newRow("外语 edition") << "外语（外研版）Module 1"
                                  << "英语外研"
                                  << "英语";
    QTest::newRow("部编 is 人教") << "历史（部编版）"
                                  << "历史人教"
                                  << "历史";
    // 翼 and 冀 are different characters that look alike; the key takes the 冀少 spelling, so both
    // spellings meet in one course key.
    QTest::newRow("翼少 is 冀少") << "生物（翼少版）"
                                  << "生物冀少"
                                  << "生物";
    QTest::newRow("long edition") << "地理（商务星球版）"
                                  << "地理商务星球"
                                  << "地理";
    QTest::newRow("语文 any edition") << "语文（部编版）"
                                      << "语文"
                                      << "语文";
    QTest::newRow("plain 物理") << "物理光的反射"
                                << "物理沪粤"
                                << "物理";
    QTest::newRow("plain 英语") << "英语Unit 3"
                                << "英语人教"
                                << "英语";
    QTest::newRow("plain other") << "科学观察"
                                 << "科学人教"
                                 << "科学";
    QTest::newRow("unclosed edition") << "数学（人教版"
                                      << "数学人教"
                                      << "数学";
    // The name is taken whole, not cut to two characters: 数学复习 stays the subject key, where the
    // plain form would give 数学.
    QTest::newRow("aspect holds edition") << "数学复习（人教版）"
                                          << "数学复习人教"
                                          << "数学复习";

    // Each rule of the edition form, in order, including where an earlier rule must win.
    QTest::newRow("ed: 化学") << "化学（人教版）"
                              << "化学"
                              << "化学";
    QTest::newRow("ed: 语文 wins over 部编") << "语文（部编版）第一课"
                                             << "语文"
                                             << "语文";
    QTest::newRow("ed: contains 思想") << "思想政治（人教版）"
                                       << "道德"
                                       << "道德";
    QTest::newRow("ed: contains 道德 not at start") << "品德与道德（翼少版）"
                                                    << "道德"
                                                    << "道德";
    // The subject is renamed but 部编 stays as it is: the result is 英语部编, not 英语人教 as the 部编 rule
    // would make it.
    QTest::newRow("ed: 外语 wins over 部编") << "外语（部编版）"
                                             << "英语部编"
                                             << "英语";
    QTest::newRow("ed: 英语 keeps its name") << "英语（外研版）"
                                             << "英语外研"
                                             << "英语";
    QTest::newRow("ed: 部编 other subject") << "数学（部编版）"
                                            << "数学人教"
                                            << "数学";
    QTest::newRow("ed: 翼少 other subject") << "科学（翼少版）"
                                            << "科学冀少"
                                            << "科学";
    QTest::newRow("ed: 冀少 kept") << "生物（冀少版）"
                                   << "生物冀少"
                                   << "生物";
    QTest::newRow("ed: otherwise") << "物理（教科版）"
                                   << "物理教科"
                                   << "物理";
    // A name that merely starts with 语文 is an ordinary subject here, so it keeps its full name and
    // 部编 becomes 人教.
    QTest::newRow("ed: 语文 only exactly") << "语文园地（部编版）"
                                           << "语文园地人教"
                                           << "语文园地";

    // The pattern: non-greedy groups, anchored at the start, not reaching the end, no line feed.
    QTest::newRow("re: shortest name") << "数学（人教版）（北师大版）"
                                       << "数学人教"
                                       << "数学";
    QTest::newRow("re: shortest edition") << "数学（北师大版）版）"
                                          << "数学北师大"
                                          << "数学";
    // The name stops at the first opening bracket that lets the pattern match, and the edition
    // runs on to the first 版）, taking the second opening bracket with it.
    QTest::newRow("re: edition spans brackets") << "数学（人教（北师大版）"
                                                << "数学人教（北师大"
                                                << "数学";
    // The leading bracket cannot end an empty name and no later one follows, so the plain form
    // applies: its first two characters are （人, and the default 人教 is added.
    QTest::newRow("re: name needs a character") << "（人教版）数学"
                                                << "（人人教"
                                                << "（人";
    // An edition needs at least one character. Were an empty one accepted, the course key would be
    // 数学 without 人教.
    QTest::newRow("re: empty edition") << "数学（版）"
                                       << "数学人教"
                                       << "数学";
    QTest::newRow("re: ascii brackets") << "数学(人教版)"
                                        << "数学人教"
                                        << "数学";
    QTest::newRow("re: line feed in name") << "数学\n（北师大版）"
                                           << "数学人教"
                                           << "数学";
    // Each of the 5000 brackets could end the name, yet no closing bracket follows 版. The match
    // has to fail cleanly on such input and leave the text to the plain form.
    QTest::newRow("re: thousands of open brackets")
        << QStringLiteral("数学") + QString(5000, QChar(0xFF08)) + QStringLiteral("版")
        << "数学人教"
        << "数学";
    QTest::newRow("re: edition after the line feed") << "数学（人教\n版）"
                                                     << "数学人教"
                                                     << "数学";
    // Unlike a line feed, a carriage return may be part of the name, and it stays in both keys.
    QTest::newRow("re: carriage return in name") << "数学\r（北师大版）"
                                                 << "数学\r北师大"
                                                 << "数学\r";

    // Each rule of the plain form.
    QTest::newRow("plain: 语文") << "语文识字"
                                 << "语文"
                                 << "语文";
    QTest::newRow("plain: 化学") << "化学实验"
                                 << "化学"
                                 << "化学";
    QTest::newRow("plain: 道德") << "道德与法治"
                                 << "道德"
                                 << "道德";
    QTest::newRow("plain: 思想") << "思想政治"
                                 << "道德"
                                 << "道德";
    QTest::newRow("plain: 道法 is not 道德") << "道法"
                                             << "道法人教"
                                             << "道法";
    QTest::newRow("plain: 外语") << "外语Module 1"
                                 << "英语人教"
                                 << "英语";
    QTest::newRow("plain: 物理") << "物理"
                                 << "物理沪粤"
                                 << "物理";
    QTest::newRow("plain: otherwise") << "历史复习"
                                      << "历史人教"
                                      << "历史";
    QTest::newRow("plain: short text") << "数"
                                       << "数人教"
                                       << "数";
    QTest::newRow("plain: empty text") << ""
                                       << "人教"
                                       << "";
    // Each of these letters is a surrogate pair, two QChar units, in a QString. Counting units
    // instead of code points would cut the subject to the first letter alone.
    QTest::newRow("plain: wide characters count once") << "𝔸𝔹数学"
                                                       << "𝔸𝔹人教"
                                                       << "𝔸𝔹";
}

void TestLessonRules::keys() {
    QFETCH(QString, text);
    QFETCH(QString, course_key);
    QFETCH(QString, subject_key);

    const CourseKeys keys = subject_name_format(text);
    QCOMPARE(keys.course_key, course_key);
    QCOMPARE(keys.subject_key, subject_key);
}

// The title is cleaned on its way into the name, while the brackets of an edition stay. The last
// two arguments are joined with no dash between them, and the dash before them stays even when
// both are empty.
void TestLessonRules::lesson_name() {
    QCOMPARE(subject_name("2020-03-02", "一年级", "语文", "识字?1", "教师甲", "907"),
             QStringLiteral("2020-03-02-一年级-语文-识字1-教师甲907"));
    QCOMPARE(subject_name("2020-03-03", "高一", "数学（人教版）", "*函数\t的\r\n概念?", "", ""),
             QStringLiteral("2020-03-03-高一-数学（人教版）-函数的概念-"));
}

// Exactly five characters are covered as removed: ?, *, tab, line feed and carriage return. They
// vanish without a replacement, so a title made of them alone becomes empty. Slashes, colons and
// the full-width ？ and ＊ must come through unchanged.
void TestLessonRules::aspect_cleaning_data() {
    QTest::addColumn<QString>("aspect");
    QTest::addColumn<QString>("cleaned");

    QTest::newRow("untouched") << "分数的意义（一）"
                               << "分数的意义（一）";
    QTest::newRow("each removed char") << "a?b*c\td\ne\rf"
                                       << "abcdef";
    QTest::newRow("full-width kept") << "为什么？＊"
                                     << "为什么？＊";
    QTest::newRow("other file-name chars kept") << "a/b:c\"d<e>f|g"
                                                << "a/b:c\"d<e>f|g";
    QTest::newRow("only removed chars") << "??**\r\n"
                                        << "";
}

void TestLessonRules::aspect_cleaning() {
    QFETCH(QString, aspect);
    QFETCH(QString, cleaned);
    QCOMPARE(clean_aspect(aspect), cleaned);
}

// The expected values fit a search for the title's first two characters in the subject names
// written one after another. That is why 文数 is kept, from the end of 语文 and the start of 数学, and 学
// alone too, while 复习数学 is dropped because only 复习 is looked up.
void TestLessonRules::title_filter_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("kept");

    QTest::newRow("数学（人教版）") << "数学（人教版）" << true;
    QTest::newRow("外语") << "外语" << true;
    QTest::newRow("道德与法治") << "道德与法治" << true;
    QTest::newRow("音乐") << "音乐" << false;
    QTest::newRow("体育") << "体育" << false;
    QTest::newRow("班会") << "班会" << false;
    QTest::newRow("pair across two names") << "文数" << true;
    QTest::newRow("one known character") << "学" << true;
    QTest::newRow("one unknown character") << "音" << false;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("subject later in title") << "复习数学" << false;
    QTest::newRow("wide character first") << "𝔸数学" << false;
}

void TestLessonRules::title_filter() {
    QFETCH(QString, title);
    QFETCH(bool, kept);
    QCOMPARE(sub_subject(title), kept);
}

void TestLessonRules::fields_from_name_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("aspect");
    QTest::addColumn<QString>("author");
    QTest::newRow("plain") << "2020-03-02"
                           << "数学（人教版）"
                           << "准备课"
                           << "丙";
    QTest::newRow("a dash in the topic") << "2020-03-02"
                                         << "外语（人教版）"
                                         << "Unit 1-Hello"
                                         << "戊";
    QTest::newRow("no teacher") << "2020-03-02"
                                << "语文（部编版）"
                                << "识字1 天地人"
                                << "";
}

// The fields read back from a name built from them, as for a lesson of a plan kept without its
// fields.
void TestLessonRules::fields_from_name() {
    QFETCH(QString, date);
    QFETCH(QString, title);
    QFETCH(QString, aspect);
    QFETCH(QString, author);
    const QString id = QStringLiteral("2020030212");
    const QString name = subject_name(date, QStringLiteral("七年级"), title, aspect, author, id);
    const LessonFields fields = ::fields_from_name(name, QStringLiteral("七年级"), id);
    QCOMPARE(fields.date, date);
    QCOMPARE(fields.course, title);
    QCOMPARE(fields.topic, aspect);
    QCOMPARE(fields.teacher, author);
}

// The rules work on plain strings, so the tests run without an application object. A test that
// needs an event loop would need QTEST_MAIN or QTEST_GUILESS_MAIN instead.
QTEST_APPLESS_MAIN(TestLessonRules)
#include "tst_lesson_rules.moc"
