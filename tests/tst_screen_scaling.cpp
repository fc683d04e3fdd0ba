#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QtTest>

#include "app/screen_scaling.h"
#include "support/text_fit.h"
#include "support/window_fixture.h"

namespace {

// Set in the child process that shows the window at one scale factor.
const char kChildVariable[] = "KALVORA_SCALED_WINDOW_CHILD";

// The window with a grade and its days chosen, as the program starts it; prints the window's
// device pixel ratio and then every text that does not fit its widget, one a line.
int show_scaled_window(int argc, char* argv[]) {
    enable_screen_scaling();
    QApplication app(argc, argv);
    WindowFixture fixture;
    fixture.choose_grade(6, {{"d1", "2020-03-02"}, {"d2", "2020-03-03"}});
    fixture.window.show();
    if (!QTest::qWaitForWindowExposed(&fixture.window)) return 2;
    QTextStream out(stdout);
    out << "ratio " << QString::number(fixture.window.devicePixelRatioF(), 'g', 17) << '\n';
    for (const QString& clipped : clipped_texts(&fixture.window)) out << clipped << '\n';
    return 0;
}

struct ScaledWindow {
    bool shown = false;
    double ratio = 0;
    QStringList clipped;
};

// The window shown by a child process with QT_SCALE_FACTOR set to factor.
ScaledWindow show_in_child(const QString& factor) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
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
    window.clipped = lines;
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
    QTest::addColumn<QString>("factor");
    QTest::newRow("96 dpi") << QStringLiteral("1");
    QTest::newRow("120 dpi") << QStringLiteral("1.25");
    QTest::newRow("144 dpi") << QStringLiteral("1.5");
    QTest::newRow("192 dpi") << QStringLiteral("2");
}

void TestScreenScaling::textsFit() {
    QFETCH(QString, factor);
    const ScaledWindow window = show_in_child(factor);
    QVERIFY2(window.shown, "the child process failed");
    // The whole form scales by the factor, on top of the screen's own, unrounded.
    const double expected = factor.toDouble() * screen_ratio_;
    QVERIFY2(
        qAbs(window.ratio / expected - 1) < 1e-4,
        qPrintable(
            QStringLiteral("%1, not %2").arg(window.ratio, 0, 'g', 17).arg(expected, 0, 'g', 17)));
    QCOMPARE(window.clipped, QStringList());
}

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsSet(kChildVariable)) return show_scaled_window(argc, argv);
    enable_screen_scaling();
    QApplication app(argc, argv);
    TestScreenScaling test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_scaling.moc"
