#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTranslator>
#include <QtTest>

#include "app/mywindow.h"
#include "support/files.h"
#include "support/text_fit.h"
#include "support/window_fixture.h"
#include "ui/ui_mainwindow.h"
#include "views/run_status.h"

namespace {

// The form on a bare main window, with two slots named for automatic binding so the test can see
// whether and when setupUi binds by object name.
class FormHost : public QMainWindow, public Ui_MainWindow {
    Q_OBJECT
public:
    // Nothing here connects the slots below, so a count above zero shows that setupUi bound them
    // by name.
    FormHost() { setupUi(this); }

    // Counts instead of flags, so that a slot bound twice would show as 2 after one click.
    int down_clicks = 0;
    int message_changes = 0;

public slots:
    void on_btn_down_clicked() { ++down_clicks; }
    void on_statusbar_messageChanged(const QString&) { ++message_changes; }
};

// Marks every text looked up under the form's context, so texts that bypass the lookup show.
class MarkingTranslator : public QTranslator {
public:
    // A null string means "not translated here": Qt then asks the next translator and in the end
    // uses the source text. Texts of other contexts, such as the toolkit's own, therefore stay as
    // they are, while 高一 under the form's context becomes [高一].
    QString translate(const char* context, const char* source, const char* = nullptr,
                      int = -1) const override {
        if (qstrcmp(context, "MainWindow") != 0) return QString();
        return QStringLiteral("[") + QString::fromUtf8(source) + QStringLiteral("]");
    }
    // A QTranslator with no loaded file calls itself empty, and installTranslator() returns false
    // for an empty one. The override lets textsGoThroughLookup() verify the installation.
    bool isEmpty() const override { return false; }
};

// Check boxes, radio buttons and push buttons all pass the QAbstractButton cast. Any other kind of
// object gives an empty string, even a line edit or combo box that shows something.
QString shown_text(const QObject* object) {
    if (auto* group = qobject_cast<const QGroupBox*>(object)) return group->title();
    if (auto* button = qobject_cast<const QAbstractButton*>(object)) return button->text();
    if (auto* label = qobject_cast<const QLabel*>(object)) return label->text();
    return QString();
}

// Widgets of the toolkit's own making (scroll area parts, menu bar extension) are named qt_*.
bool is_form_name(const QString& name) {
    // Unnamed objects are left out too, as findChildren() also returns objects without a name, for
    // one the form's button group.
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// QFont::family() returns the family that was asked for, so the comparison in fonts() holds on a
// machine without this font.
const QString kFormFamily = QStringLiteral("微软雅黑 Semibold");

}  // namespace

class TestWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so every window here is built and measured after the call.
    void initTestCase() { use_desktop_font_hinting(); }
    void init() { saved_cwd_ = QDir::currentPath(); }
    // Runs after a failed row as well. Without it the tests after icon() would go on in a
    // temporary directory that is already removed.
    void cleanup() { QDir::setCurrent(saved_cwd_); }

    void form_data();
    void form();
    void layouts_data();
    void layouts();
    void gradeButtons_data();
    void gradeButtons();
    void buttonGroupIsExclusive();
    void fonts_data();
    void fonts();
    void tabFollowsReadingOrder();
    void stopFollowsStart();
    void startInSightPressesTheFormsStart();
    void aboutShowsTheVersion();
    void folderFieldOpensTheChooser_data();
    void folderFieldOpensTheChooser();
    void keysPressStart_data();
    void keysPressStart();
    void windowFrame();
    void lessonListFillsItsGroup();
    void textsGoThroughLookup();
    void bindsByNameAfterBuilding();
    void initialWindowState();
    void icon_data();
    void icon();
    void textsFitTheirWidgets();
    void aLongRunsSummaryFits();
    void lessonListScrollsAndSelectsButIsNotEdited();

private:
    QString saved_cwd_;
};

// The first argument of each row is the widget's object name, which form() reads back from the
// row's tag.
void TestWindow::form_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");  // null: placed by a layout
    QTest::addColumn<QString>("text");

    auto row = [](const char* name, const char* kind, const char* parent, QRect geometry,
                  const QString& text) {
        // Kinds and parents are plain ASCII identifiers. The shown text is taken as a QString,
        // since converting the Chinese literal to one decodes it as UTF-8.
        QTest::newRow(name) << QString::fromLatin1(kind) << QString::fromLatin1(parent) << geometry
                            << text;
    };
    // A default QRect is null, and form() skips the geometry for it: where a layout puts a widget
    // depends on the font and the style.
    const QRect inLayout;

    row("gbox_xd", "QGroupBox", "centralwidget", {10, 10, 251, 251}, "学段");
    row("gbox_xk", "QGroupBox", "centralwidget", {290, 10, 301, 251}, "学科");
    row("gbox_other", "QGroupBox", "centralwidget", {10, 280, 381, 91}, "其他选项");
    row("gbox_down", "QGroupBox", "centralwidget", {410, 280, 181, 241}, "下载选项");
    row("gbox_qk", "QGroupBox", "centralwidget", {10, 390, 381, 201}, "课程表");
    row("btn_qk", "QPushButton", "centralwidget", {420, 550, 75, 23}, "清空选项");
    row("btn_down", "QPushButton", "centralwidget", {510, 550, 75, 23}, "开始下载");

    // Geometry is relative to the parent: (20, 20) inside gbox_xd, itself at (10, 10), is (30, 30)
    // in the central widget.
    row("gbox_xd_xx", "QGroupBox", "gbox_xd", {20, 20, 209, 82}, "小学");
    row("gbox_xd_cz", "QGroupBox", "gbox_xd", {20, 108, 209, 56}, "初中");
    row("gbox_xd_gz", "QGroupBox", "gbox_xd", {20, 170, 120, 56}, "高中");

    // Plain containers that only carry a layout. Their places are fixed here, while layouts()
    // checks what stands in them and in which order.
    row("layoutWidget3", "QWidget", "gbox_xk", {16, 20, 204, 22}, "");
    row("widget4", "QWidget", "gbox_xk", {16, 59, 175, 22}, "");
    row("widget1", "QWidget", "gbox_xk", {25, 81, 58, 40}, "");
    row("widget2", "QWidget", "gbox_xk", {87, 81, 58, 40}, "");
    row("widget3", "QWidget", "gbox_xk", {151, 81, 58, 40}, "");
    row("layoutWidget1", "QWidget", "gbox_xk", {16, 140, 238, 22}, "");
    row("layoutWidget", "QWidget", "gbox_xk", {25, 161, 58, 59}, "");
    row("widget", "QWidget", "gbox_xk", {87, 161, 63, 59}, "");
    row("layoutWidget2", "QWidget", "gbox_xk", {151, 161, 60, 61}, "");
    row("layoutWidget4", "QWidget", "gbox_xk", {215, 161, 80, 78}, "");

    row("cb_yw", "QCheckBox", "layoutWidget3", inLayout, "语文");
    row("cb_df", "QCheckBox", "layoutWidget3", inLayout, "道法/思政");
    row("cb_sx", "QCheckBox", "widget4", inLayout, "数学");
    row("cb_ls", "QCheckBox", "widget4", inLayout, "历史");
    row("cb_sx_bsd", "QCheckBox", "widget1", inLayout, "北师大");
    row("cb_sw_ys", "QCheckBox", "widget2", inLayout, "冀少版");
    row("cb_ls_rm", "QCheckBox", "widget3", inLayout, "人民版");
    row("cb_kx", "QCheckBox", "layoutWidget1", inLayout, "科学");
    row("cb_en_kp", "QCheckBox", "layoutWidget", inLayout, "科普版");
    row("cb_wl_ly", "QCheckBox", "widget", inLayout, "沪粤版");
    row("cb_kx_kj", "QCheckBox", "layoutWidget2", inLayout, "教科版");
    row("cb_dl_swxq", "QCheckBox", "layoutWidget4", inLayout, "商务星球版");

    row("lb_dz", "QLabel", "gbox_other", {15, 22, 60, 16}, "保存地址：");
    // The empty text of this row, and of the combo box and text edit rows, says nothing about
    // their content, because shown_text() does not read such widgets. initialWindowState() looks
    // at what they hold.
    row("le_dz", "QLineEdit", "gbox_other", {80, 22, 201, 20}, "");
    row("btn_dz", "QPushButton", "gbox_other", {288, 21, 75, 23}, "浏览");
    row("lb_date", "QLabel", "gbox_other", {15, 52, 60, 16}, "日期选择：");
    row("combox_date", "QComboBox", "gbox_other", {80, 51, 201, 21}, "");
    row("btn_date", "QPushButton", "gbox_other", {288, 50, 75, 23}, "浏览");
    row("downEdit", "QTextEdit", "gbox_qk", inLayout, "");
    row("textEdit", "QTextEdit", "gbox_down", {10, 19, 161, 212}, "");
}

void TestWindow::form() {
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    FormHost window;
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // The search goes through all levels below the window and gives null when no widget has the
    // name, so the check after it must come before any use.
    auto* widget = window.findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    // Compares the exact class. A cast would also accept a subclass.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QVERIFY(widget->parent());
    QCOMPARE(widget->parent()->objectName(), parent);
    if (!geometry.isNull()) QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(shown_text(widget), text);
    // isEnabled() is false as well when an ancestor is disabled, so this covers the groups around
    // the widget too.
    QVERIFY(widget->isEnabled());
    if (auto* area = qobject_cast<QTextEdit*>(widget)) QVERIFY(area->isReadOnly());
}

// The row's tag is the layout's own object name, while the host column names the widget that
// carries it.
void TestWindow::layouts_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<QStringList>("items");

    auto row = [](const char* name, const char* host, const char* kind, int spacing,
                  const QStringList& items) {
        QTest::newRow(name) << QString::fromLatin1(host) << QString::fromLatin1(kind) << spacing
                            << items;
    };
    row("hl_yhd", "layoutWidget3", "QHBoxLayout", 16, {"cb_yw", "cb_hx", "cb_df"});
    row("horizontalLayout", "widget4", "QHBoxLayout", 16, {"cb_sx", "cb_sw", "cb_ls"});
    row("vl_sx", "widget1", "QVBoxLayout", 0, {"cb_sx_rj", "cb_sx_bsd"});
    row("vl_sw", "widget2", "QVBoxLayout", 0, {"cb_sw_rj", "cb_sw_ys"});
    row("vl_ls", "widget3", "QVBoxLayout", 0, {"cb_ls_rj", "cb_ls_rm"});
    row("hl_ykd", "layoutWidget1", "QHBoxLayout", 16, {"cb_en", "cb_wl", "cb_kx", "cb_dl"});
    row("vl_en", "layoutWidget", "QVBoxLayout", 0, {"cb_en_rj", "cb_en_wy", "cb_en_kp"});
    row("vl_wl", "widget", "QVBoxLayout", 0, {"cb_wl_rj", "cb_wl_ly", "cb_wl_kj"});
    row("vl_kx", "layoutWidget2", "QVBoxLayout", 0, {"cb_kx_kj", "cb_kx_xj", "cb_kx_yj"});
    row("vl_dl", "layoutWidget4", "QVBoxLayout", 0,
        {"cb_dl_rj", "cb_dl_zt", "cb_dl_yj", "cb_dl_swxq"});
}

void TestWindow::layouts() {
    QFETCH(QString, host);
    QFETCH(QString, kind);
    QFETCH(int, spacing);
    QFETCH(QStringList, items);

    FormHost window;
    auto* container = window.findChild<QWidget*>(host);
    QVERIFY(container);
    // Taken from the host instead of searched by name, which proves that the layout is installed
    // on this widget and does not merely exist somewhere in the form.
    QLayout* layout = container->layout();
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(QString::fromLatin1(layout->metaObject()->className()), kind);
    // spacing() falls back to the style's value when a layout sets none, so even the expected 0
    // has to be set by the form.
    QCOMPARE(layout->spacing(), spacing);
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));

    QStringList placed;
    for (int i = 0; i < layout->count(); ++i) placed << layout->itemAt(i)->widget()->objectName();
    // Comparing whole lists checks number and order together: a missing, extra or swapped box
    // fails.
    QCOMPARE(placed, items);
    for (const QString& item : items) {
        auto* box = window.findChild<QCheckBox*>(item);
        QVERIFY2(box, qPrintable(item));
        QCOMPARE(box->parentWidget(), container);
    }
}

void TestWindow::gradeButtons_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("gridRow");
    QTest::addColumn<int>("gridColumn");

    auto row = [](const char* name, const QString& text, int id, const char* group,
                  const char* grid, int gridRow, int gridColumn) {
        QTest::newRow(name) << text << id << QString::fromLatin1(group) << QString::fromLatin1(grid)
                            << gridRow << gridColumn;
    };
    row("radio_1", "一年级", 0, "gbox_xd_xx", "gridLayout", 0, 0);
    row("radio_2", "二年级", 1, "gbox_xd_xx", "gridLayout", 0, 1);
    row("radio_3", "三年级", 2, "gbox_xd_xx", "gridLayout", 0, 2);
    row("radio_4", "四年级", 3, "gbox_xd_xx", "gridLayout", 1, 0);
    row("radio_5", "五年级", 4, "gbox_xd_xx", "gridLayout", 1, 1);
    row("radio_6", "六年级", 5, "gbox_xd_xx", "gridLayout", 1, 2);
    row("radio_7", "七年级", 6, "gbox_xd_cz", "gridLayout_2", 0, 0);
    row("radio_8", "八年级", 7, "gbox_xd_cz", "gridLayout_2", 0, 1);
    row("radio_9", "九年级", 8, "gbox_xd_cz", "gridLayout_2", 0, 2);
    // Names and ids part ways here: radio_12 is 高一 with id 9 and radio_11 is 高二 with id 10. The
    // grade follows from the id, not from the number in the name.
    row("radio_12", "高一", 9, "gbox_xd_gz", "gridLayout_3", 0, 0);
    row("radio_11", "高二", 10, "gbox_xd_gz", "gridLayout_3", 0, 1);
}

void TestWindow::gradeButtons() {
    QFETCH(QString, text);
    QFETCH(int, id);
    QFETCH(QString, group);
    QFETCH(QString, grid);
    QFETCH(int, gridRow);
    QFETCH(int, gridColumn);

    FormHost window;
    auto* button = window.findChild<QRadioButton*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(button);
    QCOMPARE(button->text(), text);
    // Both directions are checked: id() gives -1 for a button outside the group, and button()
    // gives null for an id nobody has.
    QCOMPARE(window.btn_group->id(button), id);
    QCOMPARE(window.btn_group->button(id), button);
    QCOMPARE(button->group(), window.btn_group);
    QVERIFY(!button->isChecked());
    QCOMPARE(button->parentWidget()->objectName(), group);

    // The cast gives null for a missing layout as well as for one that is not a grid, so one check
    // covers both.
    auto* layout = qobject_cast<QGridLayout*>(button->parentWidget()->layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), grid);
    // An empty cell gives a null item, which has to be ruled out before its widget is read.
    QLayoutItem* cell = layout->itemAtPosition(gridRow, gridColumn);
    QVERIFY(cell);
    QCOMPARE(cell->widget(), button);
}

void TestWindow::buttonGroupIsExclusive() {
    FormHost window;
    QButtonGroup* group = window.btn_group;
    QVERIFY(group->objectName().isEmpty());
    QVERIFY(group->exclusive());
    // -1 stands for no checked button, so the form starts without a grade.
    QCOMPARE(group->checkedId(), -1);

    QStringList order;
    // buttons() lists them in the order they joined the group. There radio_11 comes before
    // radio_12, the reverse of their ids, so the ids cannot be taken from this order.
    for (QAbstractButton* button : group->buttons()) order << button->objectName();
    QCOMPARE(order, QStringList({"radio_1", "radio_2", "radio_3", "radio_4", "radio_5", "radio_6",
                                 "radio_7", "radio_8", "radio_9", "radio_11", "radio_12"}));

    QList<int> clicked_ids;
    // idClicked reports clicks, not changes of state, which is why the third click below adds a
    // second 2 to the list. The list is captured by reference, and the group is gone with the
    // window when the test ends.
    connect(group, &QButtonGroup::idClicked, this, [&](int id) { clicked_ids << id; });
    // The grids place their buttons when the window is shown, and mouseClick() aims at the middle
    // of the widget.
    window.show();
    QTest::mouseClick(window.radio_12, Qt::LeftButton);
    QCOMPARE(group->checkedId(), 9);
    QTest::mouseClick(window.radio_3, Qt::LeftButton);
    QCOMPARE(group->checkedId(), 2);
    QVERIFY(!window.radio_12->isChecked());
    // Clicking the checked grade keeps it checked and still reports the click.
    QTest::mouseClick(window.radio_3, Qt::LeftButton);
    QCOMPARE(group->checkedId(), 2);
    QCOMPARE(clicked_ids, QList<int>({9, 2, 2}));
}

// formFont tells the widgets with the form's own bold family from those that only take over the
// window's size.
void TestWindow::fonts_data() {
    QTest::addColumn<bool>("formFont");
    QTest::addColumn<int>("pixelSize");

    // Pixels, as the geometry: 12 for 9 points and 11 for 8 points at 96 dpi.
    QTest::newRow("gbox_xk") << true << 12;
    QTest::newRow("layoutWidget4") << true << 12;
    QTest::newRow("cb_sx") << true << 12;
    QTest::newRow("cb_yw") << true << 12;
    // 8 points make 8 * 96 / 72 = 10.67 pixels, rounded to 11, while 9 points make exactly 12.
    QTest::newRow("cb_sx_rj") << true << 11;
    QTest::newRow("cb_dl_swxq") << true << 11;
    QTest::newRow("gbox_xd") << true << 12;
    QTest::newRow("gbox_xd_gz") << true << 12;
    QTest::newRow("radio_12") << true << 12;
    QTest::newRow("radio_5") << true << 12;
    QTest::newRow("lb_dz") << false << 12;
    QTest::newRow("btn_down") << false << 12;
    QTest::newRow("combox_date") << false << 12;
    QTest::newRow("gbox_qk") << false << 12;
}

void TestWindow::fonts() {
    QFETCH(bool, formFont);
    QFETCH(int, pixelSize);

    FormHost window;
    auto* widget = window.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(widget);
    const QFont font = widget->font();
    // Asked for this widget, since an application can have different default fonts for different
    // widget classes.
    const QFont app_default = QApplication::font(widget);
    // pixelSize() is -1 for a font whose size was set in points, so this also shows that the size
    // was given in pixels.
    QCOMPARE(font.pixelSize(), pixelSize);
    if (formFont) {
        QCOMPARE(font.family(), kFormFamily);
        QVERIFY(font.bold());
        // bold() holds for a range of weights, so the exact one is checked as well.
        QCOMPARE(font.weight(), 75);
    } else {
        // The application's family at the window's size.
        QCOMPARE(font.family(), app_default.family());
        QCOMPARE(font.bold(), app_default.bold());
        // The attribute marks a widget that was given a font of its own. Without it the 12 pixels
        // can only be inherited, and a later change of the window's font reaches this widget.
        QVERIFY(!widget->testAttribute(Qt::WA_SetFont));
    }
}

void TestWindow::tabFollowsReadingOrder() {
    FormHost window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.radio_1->setFocus(Qt::TabFocusReason);
    QStringList walked{window.focusWidget()->objectName()};
    QStringList walked_back;
    // Bounded, so that a Tab chain which never comes back to radio_1 ends in a failed comparison
    // and not in an endless loop. The expected walk has 38 stops, and the 38th Tab returns to the
    // start.
    for (int step = 0; step < 100; ++step) {
        QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
        if (window.focusWidget() == window.radio_1) break;
        walked << window.focusWidget()->objectName();
    }
    // The grades are one stop, as an exclusive group is; arrows move between them.
    const QStringList expected = {
        "radio_1",  "combox_date", "btn_date", "cb_yw",      "cb_hx",    "cb_df",     "cb_sx",
        "cb_sw",    "cb_ls",       "cb_sx_rj", "cb_sw_rj",   "cb_ls_rj", "cb_sx_bsd", "cb_sw_ys",
        "cb_ls_rm", "cb_en",       "cb_wl",    "cb_kx",      "cb_dl",    "cb_en_rj",  "cb_wl_rj",
        "cb_kx_kj", "cb_dl_rj",    "cb_en_wy", "cb_wl_ly",   "cb_kx_xj", "cb_dl_zt",  "cb_en_kp",
        "cb_wl_kj", "cb_kx_yj",    "cb_dl_yj", "cb_dl_swxq", "btn_qk",   "le_dz",     "btn_dz",
        "btn_down", "downEdit",    "textEdit",
    };
    QCOMPARE(walked, expected);

    // The course boxes come row by row, each row left to right, as the eye reads them.
    QPoint previous(-1, -1);
    // The first box is compared with (-1, -1): it lies well over 4 pixels below that, so it counts
    // as a new row and passes.
    for (const QString& name : walked) {
        if (!name.startsWith(QLatin1String("cb_"))) continue;
        // The boxes sit in different containers, so their places are comparable only after mapping
        // to the window.
        const QPoint place = window.findChild<QWidget*>(name)->mapTo(&window, QPoint(0, 0));
        // Boxes of one visual row can belong to separate layouts and differ by a pixel or so,
        // hence the tolerance. cb_sx_rj, cb_sw_rj and cb_ls_rj are such a row: their containers
        // all start at y 81, at x 25, 87 and 151.
        const bool same_row = qAbs(place.y() - previous.y()) < 4;
        QVERIFY2(same_row ? place.x() > previous.x() : place.y() > previous.y(), qPrintable(name));
        previous = place;
    }

    // Shift+Tab walks back.
    for (int step = 0; step < 3; ++step) {
        // The walk above ended on radio_1, so the first step back wraps round to textEdit, the
        // last stop.
        QTest::keyClick(window.focusWidget(), Qt::Key_Backtab);
        walked_back << window.focusWidget()->objectName();
    }
    QCOMPARE(walked_back, QStringList({"textEdit", "downEdit", "btn_down"}));
}

void TestWindow::stopFollowsStart() {
    WindowFixture fixture;
    // The stop button comes from the window's run status and is no part of the bare form, so this
    // test needs the whole window and not FormHost.
    QPushButton* stop = fixture.window.run_status().stop_button();
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    // Enabled as during a run; outside one, Tab passes it by.
    stop->setEnabled(true);
    fixture.window.btn_down->setFocus(Qt::TabFocusReason);
    QTest::keyClick(fixture.window.btn_down, Qt::Key_Tab);
    QCOMPARE(fixture.window.focusWidget(), stop);
    QTest::keyClick(stop, Qt::Key_Tab);
    QCOMPARE(fixture.window.focusWidget(), fixture.window.downEdit);
    stop->setEnabled(false);
    // The first walk left the focus in downEdit, so it is put back on the start button before the
    // second.
    fixture.window.btn_down->setFocus(Qt::TabFocusReason);
    QTest::keyClick(fixture.window.btn_down, Qt::Key_Tab);
    QCOMPARE(fixture.window.focusWidget(), fixture.window.downEdit);
}

// The status bar's 开始下载 stands for the form's, which may be scrolled out of sight: it is
// enabled when that one is, and pressing it presses that one.
void TestWindow::startInSightPressesTheFormsStart() {
    WindowFixture fixture;
    auto* start = fixture.window.statusbar->findChild<QPushButton*>(QStringLiteral("btn_start"));
    QVERIFY(start);
    QCOMPARE(start->text(), fixture.window.btn_down->text());
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    QVERIFY(start->isVisible());
    fixture.window.btn_down->setEnabled(false);
    QVERIFY(!start->isEnabled());
    fixture.window.btn_down->setEnabled(true);
    QVERIFY(start->isEnabled());
    int presses = 0;
    connect(fixture.window.btn_down, &QPushButton::clicked, &fixture.window, [&] { ++presses; });
    // No grade chosen: the form's handler says so.
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(presses, 1);
    QCOMPARE(fixture.dialogs.texts(), QStringList{"下载前，请选择要下载的年级"});
}

// 关于, at the status bar's end, names the program and its version.
void TestWindow::aboutShowsTheVersion() {
    WindowFixture fixture;
    auto* about = fixture.window.statusbar->findChild<QPushButton*>(QStringLiteral("btn_about"));
    QVERIFY(about);
    QCOMPARE(about->text(), QStringLiteral("关于"));
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    QVERIFY(about->isVisible());
    QTest::mouseClick(about, Qt::LeftButton);
    QCOMPARE(fixture.dialogs.seen().size(), 1);
    const SeenDialog& box = fixture.dialogs.seen().first();
    QCOMPARE(box.title, QStringLiteral("关于"));
    QCOMPARE(box.text, QStringLiteral("Kalvora线上教学视频下载\n版本 " PROJECT_VERSION));
}

void TestWindow::folderFieldOpensTheChooser_data() {
    QTest::addColumn<int>("key");  // 0: a click
    QTest::newRow("click") << 0;
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Return") << int(Qt::Key_Return);
}

// The 保存地址 field takes no typing; pressing it opens the folder chooser, as 浏览 does.
void TestWindow::folderFieldOpensTheChooser() {
    QFETCH(int, key);
    WindowFixture fixture;
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    // Cancelled, so that no choice is kept for the tests after.
    fixture.dialogs.choose_folder(QString());
    if (key == 0) {
        QTest::mouseClick(fixture.window.le_dz, Qt::LeftButton);
    } else {
        fixture.window.le_dz->setFocus(Qt::TabFocusReason);
        QTest::keyClick(fixture.window.le_dz, Qt::Key(key));
    }
    QCOMPARE(fixture.dialogs.seen().size(), 1);
    QVERIFY(fixture.dialogs.seen()[0].is_folder_chooser);
    QVERIFY(fixture.window.le_dz->text().isEmpty());
}

// Qt tells the main Return key from the keypad's Enter, so each has its own row.
void TestWindow::keysPressStart_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void TestWindow::keysPressStart() {
    QFETCH(int, key);
    FormHost window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.btn_down->setFocus(Qt::TabFocusReason);
    // Every push button answers Space, but Return and Enter press it only when it is a default or
    // auto-default button. Buttons in a main window are neither unless the form says so.
    QTest::keyClick(window.btn_down, Qt::Key(key));
    QCOMPARE(window.down_clicks, 1);
    // Enter elsewhere presses nothing.
    window.btn_qk->setFocus(Qt::TabFocusReason);
    // Space presses whichever button has the focus, so it would say nothing about Enter here, and
    // its row sends Return instead. The count belongs to btn_down alone and shows that the key did
    // not reach it from another button.
    QTest::keyClick(window.btn_qk, Qt::Key(key == Qt::Key_Space ? Qt::Key_Return : key));
    QCOMPARE(window.down_clicks, 1);
}

void TestWindow::windowFrame() {
    FormHost window;
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Kalvora线上教学视频下载"));
    QVERIFY(window.isEnabled());
    // Compares the widget installed in the window with the form's member, as a widget can exist
    // without being installed. The menu bar and status bar are checked the same way.
    QCOMPARE(window.centralWidget(), window.centralwidget);
    QCOMPARE(QString::fromLatin1(window.centralwidget->metaObject()->className()),
             QStringLiteral("QWidget"));
    QCOMPARE(window.menuBar(), window.menubar);
    QCOMPARE(window.menubar->objectName(), QStringLiteral("menubar"));
    // Read before show(), after which the main window's own layout places the bar.
    QCOMPARE(window.menubar->geometry(), QRect(0, 0, 611, 23));
    QVERIFY(window.menubar->actions().isEmpty());
    QCOMPARE(window.statusBar(), window.statusbar);
    QCOMPARE(window.statusbar->objectName(), QStringLiteral("statusbar"));
    QCOMPARE(window.statusbar->currentMessage(), QStringLiteral("  感谢合作平台提供视频源"));

    QCOMPARE(window.size(), QSize(611, 625));
    QCOMPARE(window.minimumSize(), QSize(611, 615));
    QCOMPARE(window.maximumSize(), QSize(800, 825));
    window.show();
    // resize() is held to the limits: 2000 x 2000 becomes 800 x 825, and 300 x 300 becomes 611 x
    // 615, which is 10 pixels lower than the starting height.
    window.resize(2000, 2000);
    QCOMPARE(window.size(), QSize(800, 825));
    window.resize(300, 300);
    QCOMPARE(window.size(), QSize(611, 615));
    // The widgets keep their fixed places whatever the window size.
    QCOMPARE(window.btn_down->geometry(), QRect(510, 550, 75, 23));
    QCOMPARE(window.gbox_xk->geometry(), QRect(290, 10, 301, 251));
    // Nothing in the form changes or clears the message later.
    QCOMPARE(window.statusbar->currentMessage(), QStringLiteral("  感谢合作平台提供视频源"));
}

void TestWindow::lessonListFillsItsGroup() {
    FormHost window;
    QCOMPARE(window.gbox_qk->layout(), window.horizontalLayout_4);
    QCOMPARE(window.horizontalLayout_4->objectName(), QStringLiteral("horizontalLayout_4"));
    QCOMPARE(window.horizontalLayout_4->count(), 1);
    QCOMPARE(window.horizontalLayout_4->itemAt(0)->widget(), window.downEdit);
    window.show();
    // The layout sets the list's geometry when the window is shown; before that the comparison
    // would see a default size.
    QCOMPARE(window.downEdit->geometry(), window.horizontalLayout_4->contentsRect());
    // The group is 381 x 201, and its frame and title take a share that depends on the style. The
    // bounds leave room for that and still catch a list that does not fill the group.
    QVERIFY(window.downEdit->width() > 300);
    QVERIFY(window.downEdit->height() > 150);
}

void TestWindow::textsGoThroughLookup() {
    // Declared before the window, so it is destroyed after it. A QTranslator removes itself from
    // the application when destroyed, even if a check fails half-way, so the following tests see
    // the plain texts again.
    MarkingTranslator translator;
    // Has to come before the form is built, because setupUi looks its texts up at that moment.
    QVERIFY(QCoreApplication::installTranslator(&translator));
    FormHost window;

    QCOMPARE(window.windowTitle(), QStringLiteral("[Kalvora线上教学视频下载]"));
    QCOMPARE(window.radio_12->text(), QStringLiteral("[高一]"));
    // Counted so that a loop which finds no texts, or skips too many, cannot pass.
    int texts = 0;
    for (QObject* object : window.findChildren<QObject*>()) {
        if (!is_form_name(object->objectName())) continue;
        const QString text = shown_text(object);
        // Containers and input widgets have no text that shown_text() reads, so there is nothing
        // to compare.
        if (text.isEmpty()) continue;
        ++texts;
        QVERIFY2(text.startsWith('[') && text.endsWith(']'), qPrintable(object->objectName()));
    }
    // 8 group titles, 29 boxes, 11 grade buttons, 4 push buttons, 2 labels.
    QCOMPARE(texts, 54);
    // The placeholder and the status message carry no brackets even with the translator installed:
    // they are not looked up under the form's context, and the test holds them to that.
    QCOMPARE(window.le_dz->placeholderText(), QStringLiteral("默认D盘"));
    QCOMPARE(window.statusbar->currentMessage(), QStringLiteral("  感谢合作平台提供视频源"));
}

void TestWindow::bindsByNameAfterBuilding() {
    FormHost window;
    // The status message was shown before the binding, so the slot never saw it.
    QCOMPARE(window.message_changes, 0);
    // click() emits the signal on a window that is not shown, so no show() is needed here.
    window.btn_down->click();
    QCOMPARE(window.down_clicks, 1);
    // The text has to differ from the message already shown, since the bar signals only a change.
    window.statusbar->showMessage(QStringLiteral("x"));
    QCOMPARE(window.message_changes, 1);
}

void TestWindow::initialWindowState() {
    MyWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Kalvora线上教学视频下载"));
    // The form keeps the size it was drawn at, its widgets whole, in a scroll area of its own.
    QCOMPARE(window.centralwidget->size(), QSize(611, 601));
    QCOMPARE(window.centralwidget->parentWidget()->parentWidget()->objectName(),
             QStringLiteral("sa_form"));
    QCOMPARE(window.statusbar->currentMessage(), QStringLiteral("  感谢合作平台提供视频源"));

    QCOMPARE(window.grade_id, -1);
    QCOMPARE(window.btn_group->checkedId(), -1);
    QVERIFY(window.list_date.isEmpty());
    QCOMPARE(window.combox_index, 0);
    QCOMPARE(window.combox_date->count(), 1);
    QCOMPARE(window.combox_date->itemText(0), QStringLiteral("请选择"));
    QCOMPARE(window.combox_date->currentIndex(), 0);
    QVERIFY(window.dict_id.entries().isEmpty());
    QVERIFY(!window.dict_id.grade_text().has_value());
    QVERIFY(window.list_yx.isEmpty());
    const QMap<QString, int> zero_counts = {{"数学", 0}, {"生物", 0}, {"历史", 0}, {"英语", 0},
                                            {"物理", 0}, {"科学", 0}, {"地理", 0}};
    QCOMPARE(window.dict_js, zero_counts);
    QCOMPARE(window.download_path, QStringLiteral("D:"));
    QVERIFY(window.select_path.isEmpty());
    QCOMPARE(window.yes_to_all, 0);

    QVERIFY(window.le_dz->text().isEmpty());
    QVERIFY(window.le_dz->isReadOnly());
    QCOMPARE(window.le_dz->minimumSize(), QSize(100, 0));
    // Read-only in look too: the window's background behind its text.
    QCOMPARE(window.le_dz->palette().color(QPalette::Base),
             window.le_dz->palette().color(QPalette::Window));
#ifdef Q_OS_WIN
    QCOMPARE(window.le_dz->placeholderText(), QStringLiteral("默认D盘"));
#else
    // The folder "D:" stands for, elided in the middle where its path is too long for the field.
    const QString downloads = QDir::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    const QString placeholder = window.le_dz->placeholderText();
    QVERIFY2(placeholder == "默认：" + downloads ||
                 (placeholder.startsWith("默认：/") && placeholder.contains(QChar(0x2026)) &&
                  placeholder.endsWith("/Downloads")),
             qPrintable(placeholder));
#endif
    QVERIFY(window.textEdit->toPlainText().isEmpty());
    QVERIFY(window.downEdit->toPlainText().isEmpty());

    const QList<QCheckBox*> boxes = window.findChildren<QCheckBox*>();
    QCOMPARE(boxes.size(), 29);
    for (QCheckBox* box : boxes) {
        QVERIFY2(box->isEnabled(), qPrintable(box->objectName()));
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
        QVERIFY2(!box->isTristate(), qPrintable(box->objectName()));
    }
    QVERIFY(window.btn_qk->isEnabled());
    QVERIFY(window.btn_date->isEnabled());
}

void TestWindow::icon_data() {
    QTest::addColumn<QByteArray>("fileInWorkingDir");  // null: no kvr.png there
    QTest::addColumn<QImage>("expected");              // null: the icon built into the program

    // An image unlike the shipped one, so the test sees which of the two the window took.
    QImage own(32, 32, QImage::Format_ARGB32_Premultiplied);
    // PNG keeps pixels without loss, so the window's icon can be compared with this image exactly.
    own.fill(QColor(200, 30, 40));
    QByteArray ownPng;
    // The buffer writes straight into ownPng, which holds the whole encoded file once save()
    // returns.
    QBuffer buffer(&ownPng);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(own.save(&buffer, "PNG"));

    QTest::newRow("kvr.png in the working directory") << ownPng << own;
    // A null array means that no file is written, unlike the next row, where a file is there but
    // cannot be decoded. Both expect the built-in icon.
    QTest::newRow("no kvr.png") << QByteArray() << QImage();
    QTest::newRow("unreadable kvr.png") << QByteArray("not an image") << QImage();
}

// Wherever the program starts, the window has an icon: the working directory's kvr.png when one
// loads from there, else the copy built into the program.
void TestWindow::icon() {
    QFETCH(QByteArray, fileInWorkingDir);
    QFETCH(QImage, expected);

    // The rows without an image of their own are compared with the shipped picture, loaded here
    // from the source tree.
    if (expected.isNull()) {
        const QString shipped = QFINDTESTDATA("../kvr.png");
        QVERIFY(!shipped.isEmpty());
        QVERIFY(expected.load(shipped));
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!fileInWorkingDir.isNull()) QVERIFY(write_file(dir.filePath("kvr.png"), fileInWorkingDir));
    // Has to come before the window is built, since the window looks for kvr.png in the directory
    // that is current at that time.
    QVERIFY(QDir::setCurrent(dir.path()));

    MyWindow window;
    const QIcon icon = window.windowIcon();
    // Exactly one size is expected. For the own image that is 32 x 32, so an icon holding further
    // pictures fails.
    QCOMPARE(icon.availableSizes(), QList<QSize>({expected.size()}));
    // Both sides are brought to one pixel format, so that only the picture decides and not how it
    // is stored.
    const QImage shown =
        icon.pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(shown, expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// With the fonts the program is installed with, no text of the window is cut at the form's sizes.
void TestWindow::textsFitTheirWidgets() {
    MyWindow window;
    // The box starts with nothing but 请选择. A day with its weekday gives the check an entry of
    // realistic length.
    window.combox_date->addItem(QStringLiteral("2020-12-30 星期三"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList clipped = clipped_texts(&window);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join('\n')));
}

// A stopped run of over a hundred lessons, many skipped and failed: its summary, the longest
// text the status bar shows, leaves the bar's message whole.
void TestWindow::aLongRunsSummaryFits() {
    MyWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    RunTally tally;
    tally.plan(120, false);
    for (int n = 1; n <= 120; ++n) {
        const QString name =
            QStringLiteral("2020-03-02-七年级-道德与法治（部编版）-第%1课-甲").arg(n);
        tally.begin_lesson();
        if (n % 4 == 0) tally.failed(name, QStringLiteral("cannot read"));
        if (n % 4 == 1) tally.skipped();
    }
    tally.stopped();
    window.run_status().show_summary(tally, QStringLiteral("/home/user/Downloads"));

    auto* summary = window.statusbar->findChild<QLabel*>(QStringLiteral("lb_summary"));
    QVERIFY(summary->isVisible());
    QCOMPARE(summary->text(), QStringLiteral("已停止：已保存0课，跳过30课，失败30课"));
    QCOMPARE(summary->toolTip().count('\n'), 30);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QStringList clipped = clipped_texts(&window);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join('\n')));
}

// The list of a day with more lessons than it shows: the user scrolls to the last one and copies
// a line, and typing changes nothing. Its text is drawn in the normal colour, not greyed out.
void TestWindow::lessonListScrollsAndSelectsButIsNotEdited() {
    MyWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList lines;
    // arg() replaces both %1 marks, so the last line is 12:数学（人教版）-第12课.
    for (int n = 1; n <= 12; ++n) lines << QStringLiteral("%1:数学（人教版）-第%1课").arg(n);
    window.downEdit->setPlainText(lines.join('\n'));
    QTextEdit* list = window.downEdit;
    QScrollBar* scroll = list->verticalScrollBar();
    // Twelve lines must be more than the list can show, or the scrolling checks below would prove
    // nothing.
    QVERIFY(scroll->maximum() > 0);
    QVERIFY(list->isEnabled());
    QVERIFY(list->palette().currentColorGroup() != QPalette::Disabled);

    // Mouse events of a text edit go to its viewport, key events to the edit itself. The click
    // gives it the focus and puts the cursor near the top.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(scroll->value() > 0);
    // cursorRect() is in viewport coordinates, so being inside the viewport's rectangle means that
    // the end of the last line is really in view.
    QVERIFY(list->viewport()->rect().contains(list->cursorRect()));
    // Home goes to the start of the visual line, so the selection equals the whole entry only
    // because the entry fits on one line.
    QTest::keyClick(list, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(list->textCursor().selectedText(), lines.last());
    // The last line is still selected, so in an editable field the typed letter would replace it,
    // and Backspace would delete more. The unchanged text rules out both.
    QTest::keyClicks(list, QStringLiteral("x"));
    QTest::keyClick(list, Qt::Key_Backspace);
    QCOMPARE(list->toPlainText(), lines.join('\n'));
}

// Supplies main() with a QApplication, which has to exist before the first widget is built.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
