/*
 * Drives the course selection of the real window with mouse clicks, against a simulated portal
 * that lists one valid day per grade. A click on a grade decides which boxes are enabled; clicks
 * on boxes then change four things that have to agree: the check states, the list of selected
 * boxes in the order they were checked, the count per subject, and the counter text. Each test
 * starts from a fresh portal, window and dialog answerer. A grade has to be chosen before a box
 * accepts a click, and a message box that a test did not announce fails it during clean-up.
 */
#include <QtTest>
#include <memory>

#include "app/mywindow.h"
#include "portal_sim/portal_sim.h"
#include "schedule/grade_paths.h"
#include "selection/course_boxes.h"
#include "support/dialog_answerer.h"
#include "support/portal_fixture.h"
#include "support/window_fixture.h"

namespace {

// Which boxes each group of grades leaves enabled, one column per group:
// ids 0–1, 2–5, 6, 7, 8, 9–10.
struct GridRow {
    const char* box;
    // One character per column, '1' for enabled. The index comes from grid_column(), so a row
    // needs all six characters.
    const char* on;
};
// The rows stand in the order of kCourseBoxes, because the tests compare whole lists of names,
// order included. To read a row: cb_en_wy has "010000", so only grade ids 2 to 5 enable it.
const GridRow kGrid[] = {
    {"cb_yw", "111111"},    {"cb_hx", "000011"},      {"cb_df", "111101"},
    {"cb_sx", "111111"},    {"cb_sx_rj", "111110"},   {"cb_sx_bsd", "111101"},
    {"cb_sw", "001101"},    {"cb_sw_rj", "001101"},   {"cb_sw_ys", "001100"},
    {"cb_ls", "001101"},    {"cb_ls_rj", "001101"},   {"cb_ls_rm", "000001"},
    {"cb_en", "011111"},    {"cb_en_rj", "011111"},   {"cb_en_wy", "010000"},
    {"cb_en_kp", "010000"}, {"cb_wl", "000111"},      {"cb_wl_rj", "000101"},
    {"cb_wl_ly", "000110"}, {"cb_wl_kj", "000100"},   {"cb_kx", "110000"},
    {"cb_kx_kj", "110000"}, {"cb_kx_xj", "110000"},   {"cb_kx_yj", "110000"},
    {"cb_dl", "001101"},    {"cb_dl_rj", "001101"},   {"cb_dl_zt", "001101"},
    {"cb_dl_yj", "001100"}, {"cb_dl_swxq", "001100"},
};

// Expects an id from 0 to 10 and does not check it; anything above 8 falls into the last column.
int grid_column(int grade_id) {
    if (grade_id <= 1) return 0;
    if (grade_id <= 5) return 1;
    // Ids 6, 7 and 8 have a column each: 6 - 4 = 2, 7 - 4 = 3, 8 - 4 = 4.
    if (grade_id <= 8) return grade_id - 4;
    return 5;
}

// Builds the expected list of enabled boxes from the table alone, without asking the window, so
// that it can be held against what the window really enables.
QStringList grid_enabled(int grade_id) {
    QStringList names;
    for (const GridRow& row : kGrid) {
        if (row.on[grid_column(grade_id)] == '1') names.append(QString::fromLatin1(row.box));
    }
    return names;
}

// A grade id whose grade enables the box.
int grade_enabling(const QString& box) {
    // Takes the lowest id that fits: 8 for cb_hx, whose row is "000011". A box that no column
    // enables gives -1, which is the id of no grade.
    for (int id = 0; id <= 10; ++id) {
        if (grid_enabled(id).contains(box)) return id;
    }
    return -1;
}

// The kind a box's text gives it.
BoxKind kind_from_text(const QString& text) {
    // Works from the length of the text alone. Two characters, as in 数学, mean a subject with
    // editions, except for 语文 and 化学, which are courses in themselves. Longer texts are editions,
    // except for 道法/思政. A new single course therefore has to be named among these exceptions.
    if (text.size() == 2 && text != QStringLiteral("语文") && text != QStringLiteral("化学")) {
        return BoxKind::Subject;
    }
    if (text.size() > 2 && text != QStringLiteral("道法/思政")) return BoxKind::Edition;
    return BoxKind::Single;
}

// The middle of the area in which the style accepts a click. That area can be narrower than the
// widget, and the middle of a wide box, where QTest clicks by default, may then lie outside it and
// do nothing.
QPoint click_point(QAbstractButton* button, QStyle::SubElement click_rect) {
    QStyleOptionButton option;
    // initFrom() copies only what all widgets share, such as rectangle, font and state. The text
    // and icon size are added by hand because the style works out the width of the click area from
    // them.
    option.initFrom(button);
    option.text = button->text();
    option.iconSize = button->iconSize();
    return button->style()->subElementRect(click_rect, &option, button).center();
}

// A real mouse click rather than setChecked(), so the box goes through Qt's own sequence of
// states, including the partial one while it is in three-state mode.
void click(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, click_point(box, QStyle::SE_CheckBoxClickRect));
}

}  // namespace

// QtTest calls init() and cleanup() around each test function, and once per data row where there
// is a _data() function, so nothing carries over from one row to the next.
class SelectionTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void box_table_agrees_with_form_and_texts();
    void before_a_grade_every_click_is_refused_data();
    void before_a_grade_every_click_is_refused();
    void grade_enables_its_boxes_data();
    void grade_enables_its_boxes();
    void english_with_three_editions_then_unchecking();
    void subject_with_some_editions_disabled_data();
    void subject_with_some_editions_disabled();
    void subject_with_every_edition_disabled_data();
    void subject_with_every_edition_disabled();
    void unchecking_a_subject_unchecks_disabled_editions();
    void single_boxes_data();
    void single_boxes();
    void selection_string_in_check_order();
    void count_below_zero_is_reset_and_subject_left_alone();
    void grade_click_empties_the_selection_data();
    void grade_click_empties_the_selection();
    void clear_options_unchecks_every_box();

private:
    QCheckBox* box(const QString& name) const { return window_->findChild<QCheckBox*>(name); }
    QStringList names(const QList<QCheckBox*>& boxes) const;
    QStringList checked_boxes() const;
    void choose_grade(int grade_id);
    void expect_empty_selection() const;

    std::unique_ptr<portal_sim::PortalSim> portal_;
    std::unique_ptr<MyWindow> window_;
    std::unique_ptr<DialogAnswerer> dialogs_;
    // Tells cleanup() to accept message boxes. It is set by the test that provokes them on
    // purpose; init() sets it back to false.
    bool dialogs_expected_ = false;
};

void SelectionTest::init() {
    portal_ = std::make_unique<portal_sim::PortalSim>();
    // Every grade has one valid day, so choosing a grade shows no message.
    for (const char* path : kGradePaths) {
        portal_->serve_grade_page(path, grade_page_html({{"k1", "2020-03-02"}}));
    }
    window_ = std::make_unique<MyWindow>();
    // Has to be set before a grade is clicked, so that the grade page is asked of the simulated
    // portal.
    window_->settings.portal_base = QString::fromStdString(portal_->base_url());
    window_->show();
    // Clicks are placed by the geometry of the widgets, so the window has to be on the screen
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    dialogs_ = std::make_unique<DialogAnswerer>();
    dialogs_expected_ = false;
}

void SelectionTest::cleanup() {
    // Compared with an empty list instead of testing a size, so a failure prints the texts of the
    // unexpected messages.
    if (!dialogs_expected_) QCOMPARE(dialogs_->texts(), QStringList());
    dialogs_.reset();
    // The window is destroyed before the portal whose address it holds.
    window_.reset();
    portal_.reset();
}

QStringList SelectionTest::names(const QList<QCheckBox*>& boxes) const {
    QStringList list;
    for (const QCheckBox* b : boxes) list.append(b->objectName());
    return list;
}

// Names come in the order of course_boxes(), whatever the order of the clicks, and subject boxes
// are included. list_yx differs in both respects: it keeps the order of checking and holds only
// single courses and editions.
QStringList SelectionTest::checked_boxes() const {
    QStringList list;
    for (QCheckBox* b : course_boxes(*window_)) {
        // A partially checked subject box counts as checked here.
        if (b->checkState() != Qt::Unchecked) list.append(b->objectName());
    }
    return list;
}

// Clicks the radio button whose id in the group is the grade id, then waits for the pages it
// loads, so callers find the boxes already enabled or disabled for that grade.
void SelectionTest::choose_grade(int grade_id) {
    QAbstractButton* button = window_->btn_group->button(grade_id);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton, {},
                      click_point(button, QStyle::SE_RadioButtonClickRect));
    wait_for_pages(*window_);
    QCOMPARE(window_->btn_group->checkedId(), grade_id);
    // The group's checked button and the window's own grade_id are separate values and have to
    // agree.
    QCOMPARE(window_->grade_id, grade_id);
}

// No box checked or three-state, nothing selected, every count 0.
void SelectionTest::expect_empty_selection() const {
    QCOMPARE(checked_boxes(), QStringList());
    for (QCheckBox* b : course_boxes(*window_))
        QVERIFY2(!b->isTristate(), qPrintable(b->objectName()));
    QVERIFY(window_->list_yx.isEmpty());
    for (const EditionCount& count : dict_st) {
        // The default of -1 makes a subject that is missing from the counts fail, where a plain
        // value() would return 0 and pass.
        QCOMPARE(window_->dict_js.value(QString::fromUtf8(count.subject), -1), 0);
    }
}

void SelectionTest::box_table_agrees_with_form_and_texts() {
    // The same number as there are rows in kGrid; a new box needs a row there as well.
    QCOMPARE(names(course_boxes(*window_)).size(), 29);
    for (const CourseBox& entry : kCourseBoxes) {
        const QString name = QString::fromLatin1(entry.object_name);
        // entry.box is a pointer to a member of the window. unique_ptr has no ->* operator, hence
        // get().
        QCheckBox* b = window_.get()->*entry.box;
        QCOMPARE(b->objectName(), name);
        QCOMPARE(b->text(), QString::fromUtf8(entry.text));
        QVERIFY2(kind_from_text(b->text()) == entry.kind, qPrintable(name));

        const QString key = QString::fromUtf8(entry.course_key);
        const QString subject = QString::fromUtf8(entry.subject);
        switch (entry.kind) {
            case BoxKind::Single:
                // A single course belongs to no subject, so no count is kept for it and no other
                // box follows it.
                QVERIFY(subject.isEmpty());
                break;
            case BoxKind::Edition:
                // The course key of an edition starts with the two characters of its subject: 英语人教
                // belongs to 英语.
                QCOMPARE(subject, key.left(2));
                break;
            case BoxKind::Subject: {
                QCOMPARE(key, b->text());
                QCOMPARE(subject, b->text());
                // Editions by containment of the text in the course key, in table order.
                QStringList contained;
                // Finds the editions a second way, by text instead of by the subject field, and
                // the two results have to match in order too. A key that merely happened to
                // contain another subject's name would break the match.
                for (const CourseBox& other : kCourseBoxes) {
                    const QString other_key = QString::fromUtf8(other.course_key);
                    if (other_key.contains(b->text()) && other_key != b->text()) {
                        contained.append(QString::fromLatin1(other.object_name));
                    }
                }
                QCOMPARE(names(edition_boxes(*window_, subject)), contained);
                QCOMPARE(edition_count(subject), contained.size());
                QCOMPARE(subject_box(*window_, subject), b);
                break;
            }
        }
    }
}

void SelectionTest::before_a_grade_every_click_is_refused_data() {
    QTest::addColumn<QString>("name");
    for (const CourseBox& entry : kCourseBoxes) {
        // One row per box, named after it, so a failure tells which box accepted the click.
        QTest::newRow(entry.object_name) << QString::fromLatin1(entry.object_name);
    }
}

void SelectionTest::before_a_grade_every_click_is_refused() {
    QFETCH(QString, name);
    dialogs_expected_ = true;
    QCheckBox* b = box(name);
    // Counts the signals of the box itself. A refused click takes the box to checked and back, yet
    // the total may grow by only one per click, so the way back has to be silent.
    QSignalSpy state_changes(b, &QCheckBox::stateChanged);

    // Repeated to show that a refusal leaves nothing behind: the second and third click have to
    // behave as the first did.
    for (int round = 1; round <= 3; ++round) {
        click(b);
        QCOMPARE(b->checkState(), Qt::Unchecked);
        QCOMPARE(dialogs_->seen().size(), round);
        const SeenDialog& shown = dialogs_->seen().last();
        QCOMPARE(shown.icon, QMessageBox::Information);
        QCOMPARE(shown.title, QStringLiteral("提示"));
        QCOMPARE(shown.text, QStringLiteral("请选选择年级"));
        // Each click is reported as a check, never as a second change.
        QCOMPARE(state_changes.size(), round);
        QCOMPARE(state_changes.last().at(0).toInt(), int(Qt::Checked));
    }
    // A refused click does not even write a counter of 0.
    QVERIFY(window_->textEdit->toPlainText().isEmpty());
    expect_empty_selection();

    // Once a grade that has the box is chosen, a single click checks it (a subject box may
    // show partially checked when that grade lacks some of its editions).
    choose_grade(grade_enabling(name));
    // Still the three from the refusals; neither choosing the grade nor checking the box adds one.
    QCOMPARE(dialogs_->seen().size(), 3);
    click(b);
    QVERIFY(b->checkState() != Qt::Unchecked);
    // Holds for a subject box too: the list then contains its enabled editions, not the box
    // itself.
    QVERIFY(!window_->list_yx.isEmpty());
    QCOMPARE(dialogs_->seen().size(), 3);
}

void SelectionTest::grade_enables_its_boxes_data() {
    QTest::addColumn<int>("grade_id");
    QTest::addColumn<int>("courses");  // enabled single and edition boxes
    QTest::addColumn<int>("boxes");    // all enabled boxes
    // Both arrays are indexed by grade id. Grade id 6 enables 17 boxes, five of them subjects (数学,
    // 生物, 历史, 英语, 地理), which leaves 12 courses. The totals are written out by hand so that they
    // also check kGrid.
    const int courses[] = {7, 7, 10, 10, 10, 10, 12, 15, 5, 11, 11};
    const int boxes[] = {9, 9, 13, 13, 13, 13, 17, 21, 8, 17, 17};
    for (int id = 0; id <= 10; ++id) {
        QTest::addRow("grade id %d", id) << id << courses[id] << boxes[id];
    }
}

void SelectionTest::grade_enables_its_boxes() {
    QFETCH(int, grade_id);
    QFETCH(int, courses);
    QFETCH(int, boxes);

    choose_grade(grade_id);

    QStringList enabled;
    int enabled_courses = 0;
    for (const CourseBox& entry : kCourseBoxes) {
        if (!(window_.get()->*entry.box)->isEnabled()) continue;
        enabled.append(QString::fromLatin1(entry.object_name));
        if (entry.kind != BoxKind::Subject) ++enabled_courses;
    }
    // Compares order as well as content, which ties kGrid to the order of kCourseBoxes.
    QCOMPARE(enabled, grid_enabled(grade_id));
    QCOMPARE(enabled_courses, courses);
    QCOMPARE(enabled.size(), boxes);
    expect_empty_selection();
    // Nothing was checked, so nothing ran the selection logic.
    QVERIFY(window_->textEdit->toPlainText().isEmpty());
}

void SelectionTest::english_with_three_editions_then_unchecking() {
    // Grade ids 2 to 5 are the only ones that enable all three English editions, so the subject
    // box can become fully checked with one click.
    choose_grade(2);
    QCheckBox* en = box("cb_en");

    click(en);
    QCOMPARE(names(window_->list_yx), (QStringList{"cb_en_rj", "cb_en_wy", "cb_en_kp"}));
    QCOMPARE(window_->dict_js.value("英语"), 3);
    QCOMPARE(en->checkState(), Qt::Checked);
    // The counter counts courses, so the subject box adds nothing: 3, not 4.
    QCOMPARE(window_->textEdit->toPlainText(), QStringLiteral("已选【3】门课"));
    QCOMPARE(window_->subject_to_str(), QStringLiteral("英语人教英语外研英语科普"));

    click(box("cb_en_wy"));
    QCOMPARE(box("cb_en_wy")->checkState(), Qt::Unchecked);
    QCOMPARE(window_->dict_js.value("英语"), 2);
    // Two of three editions are left. The subject box is checked only when the count equals the
    // number of editions, and partial in between.
    QCOMPARE(en->checkState(), Qt::PartiallyChecked);
    QCOMPARE(names(window_->list_yx), (QStringList{"cb_en_rj", "cb_en_kp"}));
    QCOMPARE(window_->textEdit->toPlainText(), QStringLiteral("已选【2】门课"));

    click(box("cb_en_rj"));
    QCOMPARE(en->checkState(), Qt::PartiallyChecked);
    click(box("cb_en_kp"));
    QCOMPARE(en->checkState(), Qt::Unchecked);
    // Three-state mode has to end together with the last edition. If it stayed on, the next click
    // on the subject would lead to partially checked instead of checked.
    QVERIFY(!en->isTristate());
    QCOMPARE(window_->textEdit->toPlainText(), QStringLiteral("已选【0】门课"));
    expect_empty_selection();

    // Out of three-state mode, the subject box checks all its editions again.
    click(en);
    QCOMPARE(checked_boxes(), (QStringList{"cb_en", "cb_en_rj", "cb_en_wy", "cb_en_kp"}));
}

void SelectionTest::subject_with_some_editions_disabled_data() {
    QTest::addColumn<int>("grade_id");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QStringList>("enabled_editions");

    // Each row picks a grade that enables some but not all editions of the subject. Here it is one
    // of three, so the count can never reach the full number.
    QTest::newRow("七年级 英语") << 6 << "cb_en" << QStringList{"cb_en_rj"};
    QTest::newRow("九年级 数学") << 8 << "cb_sx" << QStringList{"cb_sx_rj"};
    QTest::newRow("高一 数学") << 9 << "cb_sx" << QStringList{"cb_sx_bsd"};
    QTest::newRow("高二 物理") << 10 << "cb_wl" << QStringList{"cb_wl_rj"};
    QTest::newRow("高一 地理") << 9 << "cb_dl" << QStringList{"cb_dl_rj", "cb_dl_zt"};
}

void SelectionTest::subject_with_some_editions_disabled() {
    QFETCH(int, grade_id);
    QFETCH(QString, subject);
    QFETCH(QStringList, enabled_editions);
    choose_grade(grade_id);
    QCheckBox* s = box(subject);
    const QString counter = QStringLiteral("已选【%1】门课").arg(enabled_editions.size());

    click(s);
    QCOMPARE(checked_boxes(), QStringList{subject} + enabled_editions);
    QCOMPARE(names(window_->list_yx), enabled_editions);
    QCOMPARE(window_->dict_js.value(s->text()), enabled_editions.size());
    // The number of editions includes the disabled ones, so checking all that can be checked still
    // leaves the subject partial.
    QCOMPARE(s->checkState(), Qt::PartiallyChecked);
    QCOMPARE(window_->textEdit->toPlainText(), counter);

    // Checked now, but the disabled editions stay as they are.
    click(s);
    QCOMPARE(s->checkState(), Qt::Checked);
    QCOMPARE(checked_boxes(), QStringList{subject} + enabled_editions);
    QCOMPARE(window_->dict_js.value(s->text()), enabled_editions.size());
    QCOMPARE(window_->textEdit->toPlainText(), counter);

    // In three-state mode Qt steps from partial to checked to unchecked, so the third click is the
    // one that empties the selection.
    click(s);
    QCOMPARE(window_->textEdit->toPlainText(), QStringLiteral("已选【0】门课"));
    expect_empty_selection();
}

void SelectionTest::subject_with_every_edition_disabled_data() {
    QTest::addColumn<bool>("single_checked_first");
    QTest::newRow("nothing else selected") << false;
    QTest::newRow("语文 selected") << true;
}

void SelectionTest::subject_with_every_edition_disabled() {
    QFETCH(bool, single_checked_first);
    // 七年级 enables both 数学 editions, so disabling them by hand below leaves the subject box enabled
    // with nothing under it.
    choose_grade(6);
    if (single_checked_first) click(box("cb_yw"));
    // As a chosen day without any 数学 lesson leaves them.
    box("cb_sx_rj")->setEnabled(false);
    box("cb_sx_bsd")->setEnabled(false);
    const QStringList before = names(window_->list_yx);
    const QString counter = QStringLiteral("已选【%1】门课").arg(before.size());

    click(box("cb_sx"));
    // With no edition to check, the count stays 0 and the box still keeps its check mark; a count
    // of 0 clears a subject box only when an edition is unchecked.
    QCOMPARE(box("cb_sx")->checkState(), Qt::Checked);
    QCOMPARE(names(window_->list_yx), before);
    QCOMPARE(window_->dict_js.value("数学"), 0);
    // The counter is written even though the selection did not change: in the row with nothing
    // selected the text field was empty until this click.
    QCOMPARE(window_->textEdit->toPlainText(), counter);

    click(box("cb_sx"));
    QCOMPARE(box("cb_sx")->checkState(), Qt::Unchecked);
    QCOMPARE(names(window_->list_yx), before);
    QCOMPARE(window_->textEdit->toPlainText(), counter);
    // Can equal the selected courses only because 语文 is a single course and brings no subject box
    // with it.
    QCOMPARE(checked_boxes(), before);
}

void SelectionTest::unchecking_a_subject_unchecks_disabled_editions() {
    // Grade id 7 enables all four 地理 editions and all three 物理 editions. Both subjects end fully
    // checked, so one more click on either unchecks it.
    choose_grade(7);
    click(box("cb_dl"));
    click(box("cb_wl"));
    QCOMPARE(window_->textEdit->toPlainText(), QStringLiteral("已选【7】门课"));
    // Disabled while checked. Checking a subject passes over disabled editions, but unchecking it
    // has to reach them, or courses would stay selected that the user cannot click off.
    box("cb_dl_rj")->setEnabled(false);
    box("cb_dl_swxq")->setEnabled(false);

    click(box("cb_dl"));
    QCOMPARE(checked_boxes(), (QStringList{"cb_wl", "cb_wl_rj", "cb_wl_ly", "cb_wl_kj"}));
    QCOMPARE(window_->dict_js.value("地理"), 0);
    QVERIFY(!box("cb_dl")->isTristate());
    // All four 地理 editions are gone, the two disabled ones included: 7 - 4 = 3, and the rest keep
    // their order.
    QCOMPARE(names(window_->list_yx), (QStringList{"cb_wl_rj", "cb_wl_ly", "cb_wl_kj"}));
    QCOMPARE(window_->textEdit->toPlainText(), QStringLiteral("已选【3】门课"));
}

void SelectionTest::single_boxes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("course_key");
    QTest::newRow("语文") << "cb_yw"
                          << "语文";
    QTest::newRow("化学") << "cb_hx"
                          << "化学";
    // The course key differs from the text on the box, so this row shows that the selection string
    // is built from the key.
    QTest::newRow("道法/思政") << "cb_df"
                               << "道德";
}

void SelectionTest::single_boxes() {
    QFETCH(QString, name);
    QFETCH(QString, course_key);
    // Grade ids 9 and 10 are the only ones that enable all three single courses.
    choose_grade(10);
    QCheckBox* b = box(name);

    click(b);
    QCOMPARE(checked_boxes(), QStringList{name});
    QVERIFY(!b->isTristate());
    QCOMPARE(names(window_->list_yx), QStringList{name});
    QCOMPARE(window_->subject_to_str(), course_key);
    QCOMPARE(window_->textEdit->toPlainText(), QStringLiteral("已选【1】门课"));

    click(b);
    QCOMPARE(window_->textEdit->toPlainText(), QStringLiteral("已选【0】门课"));
    QVERIFY(window_->subject_to_str().isEmpty());
    expect_empty_selection();
}

void SelectionTest::selection_string_in_check_order() {
    choose_grade(6);
    click(box("cb_sx_bsd"));
    click(box("cb_yw"));
    // The keys are joined in the order of the clicks, without a separator. 语文 stands before 数学 in
    // the table but comes second here.
    QCOMPARE(window_->subject_to_str(), QStringLiteral("数学北师大语文"));
    QCOMPARE(box("cb_sx")->checkState(), Qt::PartiallyChecked);
    QCOMPARE(window_->textEdit->toPlainText(), QStringLiteral("已选【2】门课"));

    click(box("cb_sx_rj"));
    // The second 数学 edition goes to the end, not next to the first, although it completes the
    // subject.
    QCOMPARE(window_->subject_to_str(), QStringLiteral("数学北师大语文数学人教"));
    QCOMPARE(box("cb_sx")->checkState(), Qt::Checked);
}

void SelectionTest::count_below_zero_is_reset_and_subject_left_alone() {
    choose_grade(6);
    box("cb_sx_rj")->setEnabled(false);
    box("cb_sx_bsd")->setEnabled(false);
    // Leaves the subject checked with a count of 0, the state from which a single uncheck takes
    // the count below zero.
    click(box("cb_sx"));
    QCOMPARE(box("cb_sx")->checkState(), Qt::Checked);
    box("cb_sx_rj")->setEnabled(true);
    click(box("cb_yw"));
    {
        // A checked edition that was never counted.
        const QSignalBlocker unnoticed(box("cb_sx_rj"));
        box("cb_sx_rj")->setChecked(true);
    }

    click(box("cb_sx_rj"));
    QCOMPARE(box("cb_sx_rj")->checkState(), Qt::Unchecked);
    // The uncheck would take the count from 0 to -1; it is put back to 0. In this case the subject
    // keeps its check mark, unlike a count that comes down to 0 from 1, which unchecks it.
    QCOMPARE(window_->dict_js.value("数学"), 0);
    QCOMPARE(box("cb_sx")->checkState(), Qt::Checked);
    // The edition was not in the list, and taking it out must not disturb 语文.
    QCOMPARE(names(window_->list_yx), QStringList{"cb_yw"});
    QCOMPARE(window_->textEdit->toPlainText(), QStringLiteral("已选【1】门课"));
}

void SelectionTest::grade_click_empties_the_selection_data() {
    QTest::addColumn<int>("next_grade");
    QTest::newRow("七年级 to 一年级") << 0;
    // A click on a radio button that is already checked changes no state, so the selection has to
    // be emptied by the click itself and not by a change of grade.
    QTest::newRow("七年级 again") << 6;
}

void SelectionTest::grade_click_empties_the_selection() {
    QFETCH(int, next_grade);
    choose_grade(6);
    click(box("cb_sx"));
    click(box("cb_en"));
    click(box("cb_dl_yj"));
    click(box("cb_df"));
    click(box("cb_yw"));
    // 数学 brings two editions, 英语 the only one this grade enables, and the other three clicks one
    // course each: 2 + 1 + 3 = 6.
    QCOMPARE(window_->textEdit->toPlainText(), QStringLiteral("已选【6】门课"));
    QCOMPARE(box("cb_en")->checkState(), Qt::PartiallyChecked);

    choose_grade(next_grade);
    expect_empty_selection();
    // The counter reads 0 and is not empty, because courses were unchecked on the way; a grade
    // click with nothing selected leaves the field blank.
    QCOMPARE(window_->textEdit->toPlainText(), QStringLiteral("已选【0】门课"));
    QStringList enabled;
    for (QCheckBox* b : course_boxes(*window_)) {
        if (b->isEnabled()) enabled.append(b->objectName());
    }
    QCOMPARE(enabled, grid_enabled(next_grade));
}

void SelectionTest::clear_options_unchecks_every_box() {
    choose_grade(9);
    click(box("cb_ls"));
    click(box("cb_en"));
    click(box("cb_hx"));
    click(box("cb_dl_zt"));
    // Two 历史 editions, one 英语 edition, 化学 and one 地理 edition: 2 + 1 + 1 + 1 = 5.
    QCOMPARE(window_->textEdit->toPlainText(), QStringLiteral("已选【5】门课"));
    // A day without 历史人民 lessons.
    box("cb_ls_rm")->setEnabled(false);
    QStringList enabled_before;
    for (QCheckBox* b : course_boxes(*window_)) {
        if (b->isEnabled()) enabled_before.append(b->objectName());
    }

    // Clears the check marks only. The edition just disabled has to lose its mark as well, while
    // the enabled states, the grade and the list of days stay as they were.
    QTest::mouseClick(window_->btn_qk, Qt::LeftButton);

    expect_empty_selection();
    QCOMPARE(window_->textEdit->toPlainText(), QStringLiteral("已选【0】门课"));
    QStringList enabled_after;
    for (QCheckBox* b : course_boxes(*window_)) {
        if (b->isEnabled()) enabled_after.append(b->objectName());
    }
    QCOMPARE(enabled_after, enabled_before);
    QCOMPARE(window_->grade_id, 9);
    // The one day the portal lists, after the entry that stands ahead of the days.
    QCOMPARE(window_->combox_date->count(), 2);
}

// Supplies main() with the QApplication that widgets need. The .moc include after it is required
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(SelectionTest)
#include "tst_selection.moc"
