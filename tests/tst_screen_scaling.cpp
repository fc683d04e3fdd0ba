#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTextStream>
#include <QtTest>

#include "desktop/desktop_opener.h"
#include "desktop/screen_scaling.h"
#include "run/download_list.h"
#include "run/lesson_batch.h"
#include "run/lesson_rate.h"
#include "support/text_fit.h"
#include "support/window_fixture.h"
#include "views/download_panel.h"
#include "views/run_status.h"
#include "views/window_layout.h"

namespace {

// Set in the child process that shows the window at one scale factor, to the screen's size in
// device pixels ("1366x768").
const char kChildVariable[] = "KALVORA_SCALED_WINDOW_CHILD";

// A task bar at the bottom, 48 pixels high at 100 %, as Windows 11 has it.
constexpr int kTaskBarHeight = 48;

// The actions that must be in sight on every screen, each enabled and shown as it can be.
QList<QPushButton*> actions_in_sight(MyWindow& window) {
    window.download_panel().offer_resume(8, false);
    QPushButton* retry = window.download_panel().retry_button();
    retry->setEnabled(true);
    QPushButton* stop = window.run_status().stop_button();
    stop->setEnabled(true);
    auto* start = window.statusbar->findChild<QPushButton*>(QStringLiteral("btn_start"));
    auto* about = window.statusbar->findChild<QPushButton*>(QStringLiteral("btn_about"));
    // The resume button last: its click finds no run to continue and hides it.
    return {start, stop,  window.run_status().open_folder_button(),
            about, retry, window.download_panel().resume_button()};
}

// The lessons the list shows while the window is measured: a long topic, which must keep at
// least kTopicShown characters in sight, and the date whole.
constexpr int kTopicShown = 10;
const QList<BatchLesson> kListedLessons{
    {"2020030212",
     "2020-03-02-七年级-数学（人教版）-准备课：认识数轴与相反数的意义-丙2020030212",
     "七年级",
     {"2020-03-02", "数学（人教版）", "准备课：认识数轴与相反数的意义", "丙"}},
    {"2020030213",
     "2020-03-02-七年级-语文（部编版）-第一单元 春-张老师2020030213",
     "七年级",
     {"2020-03-02", "语文（部编版）", "第一单元 春", "张老师"}}};

// Why a listed lesson's date or topic cannot be read where the list shows it: its column is
// hidden or narrower than its text (the topic's first kTopicShown characters); empty when both
// can be read.
QStringList unreadable_rows(MyWindow& window) {
    QTableView* view = window.download_panel().view();
    const QFontMetrics metrics = view->fontMetrics();
    // The text's margins inside its cell, as the style draws them.
    const int margins =
        2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    QStringList unreadable;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QString date = view->model()->index(row, DownloadList::DateColumn).data().toString();
        const QString topic =
            view->model()->index(row, DownloadList::TopicColumn).data().toString();
        const std::pair<int, QString> needed[] = {
            {DownloadList::DateColumn, date}, {DownloadList::TopicColumn, topic.left(kTopicShown)}};
        for (const auto& [column, text] : needed) {
            const QRect cell = view->visualRect(view->model()->index(row, column));
            const int room = view->isColumnHidden(column)
                                 ? 0
                                 : cell.intersected(view->viewport()->rect()).width();
            if (metrics.horizontalAdvance(text) + margins > room) {
                unreadable.append(QStringLiteral("row %1: %2 (needs %3, has %4)")
                                      .arg(row)
                                      .arg(text)
                                      .arg(metrics.horizontalAdvance(text) + margins)
                                      .arg(room));
            }
        }
    }
    return unreadable;
}

// The form's texts and controls that the end of its scroll area cuts in two where the list sits
// below it, each by its object name.
QStringList cut_at_the_fold(MyWindow& window) {
    auto* area = window.findChild<QScrollArea*>(QStringLiteral("sa_form"));
    auto* splitter = qobject_cast<QSplitter*>(area->parentWidget());
    if (!splitter || splitter->orientation() != Qt::Vertical) return {};
    const QRect shown = area->viewport()->rect();
    QStringList cut;
    for (QWidget* widget : area->widget()->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QLabel*>(widget) ||
                             qobject_cast<QAbstractButton*>(widget) ||
                             qobject_cast<QComboBox*>(widget) || qobject_cast<QLineEdit*>(widget);
        if (!control || !widget->isVisibleTo(area->widget())) continue;
        const QRect place(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
        if (place.intersects(shown) && !shown.contains(place)) cut.append(widget->objectName());
    }
    return cut;
}

// Why the user cannot press action where it is: it is not wholly in sight, something covers its
// centre, or a click there does not press it; empty when it can be pressed.
QString unusable(MyWindow& window, QPushButton* action) {
    if (!action) return QStringLiteral("missing");
    if (!action->isVisible()) return QStringLiteral("hidden");
    const QRect in_window(action->mapTo(&window, QPoint(0, 0)), action->size());
    if (!window.rect().contains(in_window)) return QStringLiteral("outside the window");
    if (action->visibleRegion().boundingRect() != action->rect()) return QStringLiteral("cut");
    const QPoint centre = in_window.center();
    QWidget* hit = window.childAt(centre);
    if (hit != action) {
        return QStringLiteral("covered by ") +
               (hit ? hit->objectName() : QStringLiteral("nothing"));
    }
    QSignalSpy clicked(action, &QAbstractButton::clicked);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, centre);
    return clicked.size() == 1 ? QString() : QStringLiteral("a click does not press it");
}

// The status bar as a run shows it, with the longest texts of each of its labels: a day-by-day
// run's count, a speed under a limit with the bytes so far, the run's estimated size and time left.
void show_mid_run(MyWindow& window) {
    const std::pair<const char*, QString> texts[] = {
        {"lb_lessons", QStringLiteral("第99课，已读取99/99天")},
        {"lb_rate", speed_text(999.9 * 1024) +
                        QStringLiteral("（限速 %1）").arg(speed_text(999.9 * 1024)) +
                        QStringLiteral(" 已下载 999.9 MB")},
        {"lb_run_left",
         QStringLiteral("共约999.9 MB，") + time_left_text(9 * 3600 + 59 * 60 + 59)}};
    // As a run starts: the bar's message gives way to the run's texts.
    window.statusbar->clearMessage();
    window.statusbar->findChild<QWidget*>(QStringLiteral("lb_summary"))->hide();
    window.statusbar->findChild<QWidget*>(QStringLiteral("btn_open_folder"))->hide();
    window.statusbar->findChild<QWidget*>(QStringLiteral("bar_run"))->show();
    for (const auto& [name, text] : texts) {
        auto* label = window.statusbar->findChild<QLabel*>(QString::fromUtf8(name));
        label->setText(text);
        label->show();
    }
    for (int pass = 0; pass < 2; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

// The window with a grade and its days chosen, placed as the program places it on a screen of
// the given size, with the summary of a long run in its status bar; prints the window's device
// pixel ratio, whether its frame lies inside the screen's available area at the size it opens
// and at its minimum size, and then, one a line, every text that does not fit its widget, every
// horizontal scroll bar in sight and every action that cannot be pressed.
int show_scaled_window(int argc, char* argv[]) {
    enable_screen_scaling();
    QApplication app(argc, argv);
    WindowFixture fixture;
    MyWindow& window = fixture.window;
    fixture.choose_grade(6, {{"d1", "2020-03-02"}, {"d2", "2020-03-03"}});
    window.combox_date->addItem(QStringLiteral("2020-12-30 星期三"));
    RunTally tally;
    tally.plan(120, false);
    for (int n = 1; n <= 120; ++n) {
        tally.begin_lesson();
        if (n % 4 == 0) tally.failed(QStringLiteral("第%1课").arg(n), QStringLiteral("下载出错"));
        if (n % 4 == 1) tally.skipped();
    }
    tally.stopped();
    window.run_status().show_summary(tally, QStringLiteral("/home/user/Downloads"));
    LessonBatch listed(window.engine(), window.settings, fixture.folder.path());
    listed.append(kListedLessons);
    window.download_list().follow(&listed);
    const QList<QPushButton*> actions = actions_in_sight(window);

    const QStringList size = qEnvironmentVariable(kChildVariable).split('x');
    const double ratio = window.devicePixelRatioF();
    const QRect available(0, 0, int(size.at(0).toInt() / ratio),
                          int((size.at(1).toInt() - kTaskBarHeight * ratio) / ratio));
    place_window(&window, available);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 2;
    // Twice: the list may move below the form once the window has its size.
    for (int pass = 0; pass < 2; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    const auto inside = [&](const QRect& contents) {
        const int border = kTypicalFrame.width() / 2;
        return available.contains(
            contents.adjusted(-border, border - kTypicalFrame.height(), border, border));
    };
    QTextStream out(stdout);
    out << "ratio " << QString::number(ratio, 'g', 17) << '\n';
    out << "opens inside " << inside(window.geometry()) << '\n';
    out << "minimum inside " << inside(QRect(window.geometry().topLeft(), window.minimumSizeHint()))
        << '\n';
    for (const QString& clipped : clipped_texts(&window)) out << "clipped " << clipped << '\n';
    for (const QString& cut : cut_at_the_fold(window)) out << "clipped at the fold " << cut << '\n';
    for (const QString& row : unreadable_rows(window)) out << "unreadable " << row << '\n';
    for (const QScrollBar* bar : window.findChildren<QScrollBar*>()) {
        if (bar->orientation() == Qt::Horizontal && bar->isVisible()) {
            out << "scroll bar " << bar->parentWidget()->parentWidget()->objectName() << '\n';
        }
    }
    // The status bar mid-run, with the longest texts a speed-limited run shows.
    show_mid_run(window);
    for (const QString& clipped : clipped_texts(&window)) {
        out << "clipped mid-run " << clipped << '\n';
    }
    window.run_status().show_summary(tally, QStringLiteral("/home/user/Downloads"));
    window.run_status().stop_button()->setEnabled(true);
    // 打开文件夹 opens nothing on the machine that runs the test.
    set_desktop_opener([](const QUrl&) {});
    for (QPushButton* action : actions) {
        const QString name = action ? action->objectName() : QStringLiteral("btn_start");
        const QString why = unusable(window, action);
        if (!why.isEmpty()) out << "unusable " << name << ": " << why << '\n';
    }
    return 0;
}

struct ScaledWindow {
    bool shown = false;
    double ratio = 0;
    bool opens_inside = false;
    bool minimum_inside = false;
    QStringList clipped;
    QStringList scroll_bars;
    QStringList unusable;
    QStringList unreadable;
};

// The window shown by a child process with QT_SCALE_FACTOR set to factor, on a screen of the
// given size in device pixels.
ScaledWindow show_in_child(const QString& factor, const QString& screen = "1920x1080") {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), screen);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), factor);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    ScaledWindow window;
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        return window;
    }
    // Split at CR LF too: a console program's standard output is text on Windows.
    QStringList lines =
        QString::fromUtf8(child.readAllStandardOutput())
            .split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    if (lines.isEmpty() || !lines.first().startsWith(QLatin1String("ratio "))) return window;
    window.shown = true;
    window.ratio = lines.takeFirst().mid(6).toDouble();
    if (lines.size() < 2) return window;
    window.opens_inside = lines.takeFirst() == QLatin1String("opens inside 1");
    window.minimum_inside = lines.takeFirst() == QLatin1String("minimum inside 1");
    const std::pair<QLatin1String, QStringList*> kinds[] = {
        {QLatin1String("clipped "), &window.clipped},
        {QLatin1String("scroll bar "), &window.scroll_bars},
        {QLatin1String("unusable "), &window.unusable},
        {QLatin1String("unreadable "), &window.unreadable}};
    for (const QString& line : lines) {
        for (const auto& [prefix, list] : kinds) {
            if (line.startsWith(prefix)) list->append(line.mid(prefix.size()));
        }
    }
    return window;
}

}  // namespace

class TestScreenScaling : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fractionalFactorsAreKept();
    void textsFit_data();
    void textsFit();

private:
    double screen_ratio_ = 0;
};

void TestScreenScaling::initTestCase() {
    const ScaledWindow window = show_in_child(QStringLiteral("1"));
    QVERIFY2(window.shown, "the child process failed");
    screen_ratio_ = window.ratio;
}

void TestScreenScaling::fractionalFactorsAreKept() {
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling));
    QCOMPARE(QGuiApplication::highDpiScaleFactorRoundingPolicy(),
             Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void TestScreenScaling::textsFit_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("factor");
    QTest::newRow("1366x768 at 100 %") << "1366x768"
                                       << "1";
    QTest::newRow("1366x768 at 125 %") << "1366x768"
                                       << "1.25";
    QTest::newRow("1920x1080 at 100 %") << "1920x1080"
                                        << "1";
    QTest::newRow("1920x1080 at 150 %") << "1920x1080"
                                        << "1.5";
    QTest::newRow("1920x1080 at 200 %") << "1920x1080"
                                        << "2";
    QTest::newRow("2560x1440 at 200 %") << "2560x1440"
                                        << "2";
    QTest::newRow("1280x1024 at 150 %") << "1280x1024"
                                        << "1.5";
    QTest::newRow("1536x864 at 100 %") << "1536x864"
                                       << "1";
}

// On each screen the window opens inside the area the task bar leaves, can be made as small as
// that area, cuts no text, needs no horizontal scroll bar, shows every action where a click
// presses it, and shows each listed lesson's date and the start of its topic.
void TestScreenScaling::textsFit() {
    QFETCH(QString, screen);
    QFETCH(QString, factor);
    const ScaledWindow window = show_in_child(factor, screen);
    QVERIFY2(window.shown, "the child process failed");
    // The whole form scales by the factor, on top of the screen's own, unrounded.
    const double expected = factor.toDouble() * screen_ratio_;
    QVERIFY2(
        qAbs(window.ratio / expected - 1) < 1e-4,
        qPrintable(
            QStringLiteral("%1, not %2").arg(window.ratio, 0, 'g', 17).arg(expected, 0, 'g', 17)));
    QVERIFY(window.opens_inside);
    QVERIFY(window.minimum_inside);
    QCOMPARE(window.clipped, QStringList());
    QCOMPARE(window.scroll_bars, QStringList());
    QCOMPARE(window.unusable, QStringList());
    QCOMPARE(window.unreadable, QStringList());
}

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsSet(kChildVariable)) return show_scaled_window(argc, argv);
    enable_screen_scaling();
    QApplication app(argc, argv);
    TestScreenScaling test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_scaling.moc"
