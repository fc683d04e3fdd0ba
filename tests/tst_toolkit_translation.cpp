#include <QtTest>

#include "desktop/toolkit_translation.h"
#include "support/files.h"
#include "support/window_fixture.h"

// The dialogs around the program's Chinese texts speak Chinese once the toolkit's translation
// is installed, as the program does at start.
class ToolkitTranslationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(install_toolkit_translation(*QCoreApplication::instance())); }
    void repeat_prompt_buttons();
    void confirmation_names_its_button();
    void folder_chooser();
};

void ToolkitTranslationTest::repeat_prompt_buttons() {
    WindowFixture fixture;
    QVERIFY(write_file(fixture.path("ydown.txt"), "名称13\n"));
    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.window.down_message_box("13", "名称13", "三年级");

    QCOMPARE(fixture.dialogs.seen().size(), 1);
    const SeenDialog& prompt = fixture.dialogs.seen()[0];
    // The buttons say what they do, and the text names them as they read.
    QCOMPARE(prompt.text,
             QStringLiteral("课程【名称13】已下载。\n    点击【跳过】保留已下载的视频，"
                            "点击【重新下载】再下载一次。"));
    QStringList buttons = prompt.button_texts;
    buttons.sort();
    QStringList expected{"全部跳过", "跳过", "重新下载", "全部重新下载"};
    expected.sort();
    QCOMPARE(buttons, expected);
}

// The question before a run of a whole grade names its 否 button as it reads.
void ToolkitTranslationTest::confirmation_names_its_button() {
    WindowFixture fixture;
    fixture.choose_grade(6, {{"d1", "2020-03-02"}});
    fixture.dialogs.answer(QMessageBox::No);
    fixture.press_start();

    QCOMPARE(fixture.dialogs.seen().size(), 1);
    const SeenDialog& asked = fixture.dialogs.seen()[0];
    QCOMPARE(
        asked.text,
        QStringLiteral(
            "日期和课程均未选择，将下载【7年级】所有日期和所有课程。\n===>点击【否】返回修改。"));
    QVERIFY2(asked.button_texts.contains("否(&N)"), qPrintable(asked.button_texts.join('|')));
    QVERIFY(fixture.played().isEmpty());
}

void ToolkitTranslationTest::folder_chooser() {
    WindowFixture fixture;
    fixture.window.btn_dz->click();

    QCOMPARE(fixture.dialogs.seen().size(), 1);
    const SeenDialog& chooser = fixture.dialogs.seen()[0];
    QVERIFY(chooser.is_folder_chooser);
    QCOMPARE(chooser.title, QStringLiteral("浏览"));
    QVERIFY2(chooser.button_texts.contains("取消"), qPrintable(chooser.button_texts.join('|')));
    QVERIFY2(chooser.button_texts.contains("选择(&C)"), qPrintable(chooser.button_texts.join('|')));
}

QTEST_MAIN(ToolkitTranslationTest)
#include "tst_toolkit_translation.moc"
