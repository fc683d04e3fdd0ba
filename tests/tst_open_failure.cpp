#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "desktop/desktop_opener.h"
#include "run/download_list.h"
#include "support/portal_fixture.h"
#include "support/window_fixture.h"
#include "views/download_panel.h"
#include "views/run_status.h"

Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

enum class Action { OpenVideo, ShowInFolder, OpenFolder };

// A desktop that opens everything but what the test says it has nothing for, recording what it
// was asked to open.
struct Desktop {
    QStringList unopened;  // "video", "folder"
    QStringList asked;
    QString video;
    QString folder;

    Desktop(const QString& video_file) : video(video_file), folder(QFileInfo(video).path()) {
        set_fallible_desktop_opener([this](const QUrl& url) {
            const QString what = url == QUrl::fromLocalFile(video)    ? QStringLiteral("video")
                                 : url == QUrl::fromLocalFile(folder) ? QStringLiteral("folder")
                                                                      : url.toString();
            asked.append(what);
            return !unopened.contains(what);
        });
    }
    ~Desktop() { set_fallible_desktop_opener({}); }
};

}  // namespace

Q_DECLARE_METATYPE(Action)

class OpenFailureTest : public QObject {
    Q_OBJECT

private slots:
    void an_unopened_video_or_folder_is_told_data();
    void an_unopened_video_or_folder_is_told();
    void the_window_s_open_actions_tell_when_nothing_opens();
};

void OpenFailureTest::an_unopened_video_or_folder_is_told_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("unopened");
    QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
    QTest::addColumn<QStringList>("asked");
    // Each message: its title, then its buttons.
    QTest::addColumn<QList<QStringList>>("messages");
    QTest::addColumn<QString>("copied");  // "video", "folder" or nothing

    const QStringList video_box{"无法打开视频", "打开文件夹", "取消"};
    const QStringList folder_box{"无法打开文件夹", "复制路径", "关闭"};
    QTest::newRow("a video opens")
        << Action::OpenVideo << QStringList{} << QList<QMessageBox::StandardButton>{}
        << QStringList{"video"} << QList<QStringList>{} << "";
    QTest::newRow("a video unopened, its folder opens")
        << Action::OpenVideo << QStringList{"video"}
        << QList<QMessageBox::StandardButton>{QMessageBox::Open} << QStringList{"video", "folder"}
        << QList<QStringList>{video_box} << "";
    QTest::newRow("a video unopened, the folder not wanted")
        << Action::OpenVideo << QStringList{"video"}
        << QList<QMessageBox::StandardButton>{QMessageBox::Cancel} << QStringList{"video"}
        << QList<QStringList>{video_box} << "";
    QTest::newRow("a video and its folder unopened, the path copied")
        << Action::OpenVideo << QStringList{"video", "folder"}
        << QList<QMessageBox::StandardButton>{QMessageBox::Open, QMessageBox::Save}
        << QStringList{"video", "folder"} << QList<QStringList>{video_box, folder_box} << "video";
    QTest::newRow("a video's folder unopened, closed")
        << Action::ShowInFolder << QStringList{"folder"}
        << QList<QMessageBox::StandardButton>{QMessageBox::Close} << QStringList{"folder"}
        << QList<QStringList>{folder_box} << "";
    QTest::newRow("the download folder unopened, the path copied")
        << Action::OpenFolder << QStringList{"folder"}
        << QList<QMessageBox::StandardButton>{QMessageBox::Save} << QStringList{"folder"}
        << QList<QStringList>{folder_box} << "folder";
}

void OpenFailureTest::an_unopened_video_or_folder_is_told() {
    QFETCH(Action, action);
    QFETCH(QStringList, unopened);
    QFETCH(QList<QMessageBox::StandardButton>, answers);
    QFETCH(QStringList, asked);
    QFETCH(QList<QStringList>, messages);
    QFETCH(QString, copied);

    WindowFixture fixture;
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    Desktop desktop(fixture.path("七年级/2020-03-02-七年级-语文（部编版）-春-教师甲101.mp4"));
    desktop.unopened = unopened;
    for (QMessageBox::StandardButton answer : answers) fixture.dialogs.answer(answer);
    QGuiApplication::clipboard()->clear();

    switch (action) {
        case Action::OpenVideo:
            open_video(desktop.video);
            break;
        case Action::ShowInFolder:
            show_in_folder(desktop.video);
            break;
        case Action::OpenFolder:
            open_folder(desktop.folder);
            break;
    }
    // A message opens at once and each answer at once opens the next, if any.
    QTRY_COMPARE(fixture.dialogs.seen().size(), messages.size());
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QCOMPARE(desktop.asked, asked);
    // Where the path is for: the video's where it was the video, the folder's where only the
    // folder was asked for.
    const QString path =
        QDir::toNativeSeparators(action == Action::OpenFolder ? desktop.folder : desktop.video);
    for (int n = 0; n < messages.size(); ++n) {
        const SeenDialog& seen = fixture.dialogs.seen()[n];
        QCOMPARE(seen.title, messages[n].first());
        QCOMPARE(seen.button_texts, messages[n].mid(1));
        QVERIFY2(seen.text.contains(path), qPrintable(seen.text));
        // Every button the text names is one the user sees.
        for (const QString& button : messages[n].mid(1, 1)) {
            QVERIFY2(seen.text.contains("【" + button + "】"), qPrintable(seen.text));
        }
    }
    const QString expected_copy = copied.isEmpty()    ? QString()
                                  : copied == "video" ? QDir::toNativeSeparators(desktop.video)
                                                      : QDir::toNativeSeparators(desktop.folder);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected_copy);
}

void OpenFailureTest::the_window_s_open_actions_tell_when_nothing_opens() {
    WindowFixture fixture;
    serve_lesson(fixture.portal, "a1", 1);
    fixture.portal.serve_day_listing(
        "d1", day_listing_json("七年级", "2020-03-02", {{{"语文（部编版）", "春", "甲", "a1"}}}));
    fixture.choose_grade(6, {{"d1", "2020-03-02"}});
    fixture.choose_day(1);
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    fixture.dialogs.answer(QMessageBox::Yes);  // the whole day
    fixture.press_start();
    fixture.dialogs.clear();
    const QString video = fixture.path("七年级/2020-03-02-七年级-语文（部编版）-春-甲a1.mp4");
    QVERIFY(QFileInfo::exists(video));

    Desktop desktop(video);
    // The desktop opens nothing: neither the video, nor its folder, nor the download folder.
    const QString download_folder = QUrl::fromLocalFile(fixture.folder.path()).toString();
    desktop.unopened = QStringList{"video", "folder", download_folder};
    // Enter on the saved row: the video, then its folder, offered and unopened.
    fixture.dialogs.answer(QMessageBox::Open);
    fixture.dialogs.answer(QMessageBox::Close);
    QTableView* view = fixture.window.download_panel().view();
    view->setFocus();
    view->setCurrentIndex(fixture.window.download_list().index(0, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE(fixture.dialogs.seen().size(), 2);
    // 打开所在文件夹 of its menu.
    std::unique_ptr<QMenu> menu(fixture.window.download_panel().context_menu(0));
    menu->actions().at(1)->trigger();
    QTRY_COMPARE(fixture.dialogs.seen().size(), 3);
    // 打开文件夹 beside the summary.
    QPushButton* open_folder = fixture.window.run_status().open_folder_button();
    QVERIFY(open_folder->isVisible());
    open_folder->click();
    QTRY_COMPARE(fixture.dialogs.seen().size(), 4);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QCOMPARE(desktop.asked, (QStringList{"video", "folder", "folder", download_folder}));
    QStringList titles;
    for (const SeenDialog& seen : fixture.dialogs.seen()) titles.append(seen.title);
    QCOMPARE(titles,
             (QStringList{"无法打开视频", "无法打开文件夹", "无法打开文件夹", "无法打开文件夹"}));
    QVERIFY(fixture.dialogs.seen()[2].text.contains(QDir::toNativeSeparators(video)));
    QVERIFY2(
        fixture.dialogs.seen()[3].text.contains(QDir::toNativeSeparators(fixture.folder.path())),
        qPrintable(fixture.dialogs.seen()[3].text));
}

QTEST_MAIN(OpenFailureTest)
#include "tst_open_failure.moc"
