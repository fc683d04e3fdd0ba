/*
 * Puts the toolkit's translation into the application once, then opens two dialogs of the window
 * and compares their labels with the Chinese ones.
 */
#include <QtTest>

#include "app/toolkit_translation.h"
#include "support/files.h"
#include "support/window_fixture.h"

// The dialogs around the program's Chinese texts speak Chinese once the toolkit's translation
// is installed, as the program does at start.
class ToolkitTranslationTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before the first dialog is built; when it fails, Qt Test runs neither test.
    void initTestCase() { QVERIFY(install_toolkit_translation(*QCoreApplication::instance())); }
    void repeat_prompt_buttons();
    void folder_chooser();
};

void ToolkitTranslationTest::repeat_prompt_buttons() {
    WindowFixture fixture;
    // With this line in the record, the name passed below counts as downloaded already, which
    // brings up the prompt.
    QVERIFY(write_file(fixture.path("ydown.txt"), "名称13\n"));
    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.window.down_message_box("13", "名称13", "三年级");

    QCOMPARE(fixture.dialogs.seen().size(), 1);
    const SeenDialog& prompt = fixture.dialogs.seen()[0];
    // The text names the button by its label.
    QCOMPARE(prompt.text, QStringLiteral("课程【名称13】已下载。\n    点击【是】跳过下载。"));
    QStringList buttons = prompt.button_texts;
    // The order of dialog buttons differs by platform, so both lists are sorted and only the set
    // of labels counts.
    buttons.sort();
    QStringList expected{"全是(&A)", "是(&Y)", "否(&N)", "全否(&O)"};
    expected.sort();
    QCOMPARE(buttons, expected);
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
