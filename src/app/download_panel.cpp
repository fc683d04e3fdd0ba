#include "app/download_panel.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "app/desktop_opener.h"
#include "app/lesson_name_delegate.h"
#include "app/progress_delegate.h"
#include "run/download_list.h"

namespace {

constexpr int kCellPadding = 16;  // both sides of a cell's text
// Below this width the list leaves out size and speed, so that lesson names stay readable; the
// status bar shows the run's speed and bytes.
constexpr int kNarrowList = 520;
constexpr int kMinimumWidth = 300;

}  // namespace

DownloadPanel::DownloadPanel(DownloadList& list, QWidget* parent)
    : QGroupBox(QStringLiteral("下载列表"), parent), list_(list) {
    setObjectName(QStringLiteral("gbox_list"));
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("lb_notice"));
    notice_->setWordWrap(true);
    notice_->hide();

    view_ = new QTableView(this);
    view_->setObjectName(QStringLiteral("tv_downloads"));
    view_->setModel(&list);
    view_->setItemDelegateForColumn(DownloadList::LessonColumn, new LessonNameDelegate(view_));
    view_->setItemDelegateForColumn(DownloadList::ProgressColumn,
                                    new ProgressDelegate(DownloadList::PercentRole, view_));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setTextElideMode(Qt::ElideMiddle);
    view_->setWordWrap(false);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->verticalHeader()->hide();
    // The lesson's name takes what the other columns leave: they start as wide as their usual
    // texts, and longer ones are elided with the whole text in the tooltip; the user may widen
    // them.
    QHeaderView* header = view_->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(DownloadList::LessonColumn, QHeaderView::Stretch);
    const QFontMetrics metrics = view_->fontMetrics();
    const std::array<std::pair<int, const char*>, 4> widths = {{
        {DownloadList::SizeColumn, "999.9 MB"},
        {DownloadList::ProgressColumn, "999/999段"},
        {DownloadList::SpeedColumn, "99.9 MB/s"},
        {DownloadList::StateColumn, "失败：磁盘空间不足"},
    }};
    for (const auto& [column, text] : widths) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column,
                              metrics.horizontalAdvance(QString::fromUtf8(text)) + kCellPadding);
    }

    retry_ = new QPushButton(QStringLiteral("重试失败的课"), this);
    retry_->setObjectName(QStringLiteral("btn_retry"));
    retry_->setEnabled(false);

    resume_ = new QPushButton(this);
    resume_->setObjectName(QStringLiteral("btn_resume"));
    resume_->hide();

    auto* resume_row = new QHBoxLayout;
    resume_row->addWidget(resume_);
    resume_row->addStretch();
    auto* retry_row = new QHBoxLayout;
    retry_row->addStretch();
    retry_row->addWidget(retry_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(notice_);
    layout->addLayout(resume_row);
    layout->addWidget(view_, 1);
    layout->addLayout(retry_row);
    // Room for the lesson names and the buttons' texts however narrow the window: the form
    // beside scrolls instead.
    setMinimumWidth(kMinimumWidth);

    connect(view_, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { open_row(index.row()); });
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = view_->indexAt(at);
        if (!index.isValid()) return;
        QMenu* menu = context_menu(index.row());
        if (!menu->actions().isEmpty()) menu->exec(view_->viewport()->mapToGlobal(at));
        delete menu;
    });
    connect(retry_, &QPushButton::clicked, this, &DownloadPanel::retry_requested);
    connect(resume_, &QPushButton::clicked, this, &DownloadPanel::resume_requested);
    connect(&list, &DownloadList::run_ended, this, &DownloadPanel::update_retry);
    connect(&list, &QAbstractItemModel::modelReset, this, &DownloadPanel::update_retry);
}

void DownloadPanel::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    const bool narrow = view_->width() < kNarrowList;
    view_->setColumnHidden(DownloadList::SizeColumn, narrow);
    view_->setColumnHidden(DownloadList::SpeedColumn, narrow);
}

void DownloadPanel::offer_resume(int lessons, bool more) {
    resume_->setText(QStringLiteral("继续上次的下载（剩余%1%2课）")
                         .arg(qMax(lessons, 0))
                         .arg(more ? QStringLiteral("+") : QString()));
    resume_->setVisible(lessons >= 0);
    resume_->setEnabled(!run_active_);
}

void DownloadPanel::show_notice(const QString& text) {
    notice_->setText(text);
    notice_->setVisible(!text.isEmpty());
}

QMenu* DownloadPanel::context_menu(int row) {
    auto* menu = new QMenu(this);
    const QModelIndex index = list_.index(row, 0);
    switch (list_.state(row)) {
        case DownloadList::State::Saved: {
            const QString video = index.data(DownloadList::VideoFileRole).toString();
            menu->addAction(QStringLiteral("打开视频"), this, [video] { open_video(video); });
            menu->addAction(QStringLiteral("打开所在文件夹"), this,
                            [video] { show_in_folder(video); });
            break;
        }
        case DownloadList::State::Failed: {
            const QString state =
                list_.index(row, DownloadList::StateColumn).data(Qt::DisplayRole).toString();
            const QString cause = index.data(DownloadList::CauseRole).toString();
            const QString text = list_.lesson(row).lesson_name + QLatin1Char('\n') + state +
                                 (cause.isEmpty() ? QString() : QLatin1Char('\n') + cause);
            menu->addAction(QStringLiteral("复制原因"), this,
                            [text] { QGuiApplication::clipboard()->setText(text); });
            break;
        }
        default:
            break;
    }
    return menu;
}

void DownloadPanel::set_run_active(bool active) {
    run_active_ = active;
    resume_->setEnabled(!active);
    update_retry();
}

void DownloadPanel::open_row(int row) {
    if (list_.state(row) != DownloadList::State::Saved) return;
    open_video(list_.index(row, 0).data(DownloadList::VideoFileRole).toString());
}

void DownloadPanel::update_retry() {
    retry_->setEnabled(!run_active_ && !list_.running() && !list_.lessons_to_retry().isEmpty());
}
