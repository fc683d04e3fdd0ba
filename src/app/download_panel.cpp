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
#include "app/progress_delegate.h"
#include "run/download_list.h"

namespace {

constexpr int kCellPadding = 16;  // both sides of a cell's text
constexpr int kMinimumWidth = 300;
// The topic keeps room for this many characters before any column gives way.
constexpr int kTopicCharacters = 12;

// Each column starts as wide as its usual texts; the user may widen them.
constexpr std::array<std::pair<int, const char*>, 7> kColumnSamples = {{
    {DownloadList::DateColumn, "2020-03-02"},
    {DownloadList::CourseColumn, "数学（北师大版）"},
    {DownloadList::TeacherColumn, "张老师"},
    {DownloadList::SizeColumn, "999.9 MB"},
    {DownloadList::ProgressColumn, "999/999段"},
    {DownloadList::TimeLeftColumn, "剩余时间"},
    {DownloadList::StateColumn, "失败：磁盘空间不足"},
}};

// The columns that give way, first to last, where the window is too narrow for all of them: the
// status bar shows the run's bytes, and each row's tooltip and detail line the rest.
constexpr std::array<int, 2> kGiveWayOrder = {DownloadList::TeacherColumn,
                                              DownloadList::SizeColumn};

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
    view_->setItemDelegateForColumn(DownloadList::ProgressColumn,
                                    new ProgressDelegate(DownloadList::PercentRole, view_));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setTextElideMode(Qt::ElideRight);
    view_->setWordWrap(false);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->verticalHeader()->hide();
    // The topic takes what the other columns leave; a text longer than its column is elided,
    // whole in the tooltip and the detail line.
    QHeaderView* header = view_->horizontalHeader();
    header->setObjectName(QStringLiteral("hv_downloads"));
    header->setStretchLastSection(false);
    header->setSectionResizeMode(DownloadList::TopicColumn, QHeaderView::Stretch);
    const QFontMetrics metrics = view_->fontMetrics();
    for (const auto& [column, text] : kColumnSamples) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column,
                              metrics.horizontalAdvance(QString::fromUtf8(text)) + kCellPadding);
    }

    // The selected row's whole state, its cause never cut.
    detail_ = new QLabel(this);
    detail_->setObjectName(QStringLiteral("lb_detail"));
    detail_->setWordWrap(true);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detail_->hide();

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
    layout->addWidget(detail_);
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
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &DownloadPanel::show_detail);
    connect(&list, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& top) {
        if (top.row() == view_->currentIndex().row()) show_detail();
    });
    connect(&list, &QAbstractItemModel::modelReset, this, &DownloadPanel::show_detail);
    connect(&list, &QAbstractItemModel::rowsRemoved, this, &DownloadPanel::show_detail);
    connect(retry_, &QPushButton::clicked, this, &DownloadPanel::retry_requested);
    connect(resume_, &QPushButton::clicked, this, &DownloadPanel::resume_requested);
    connect(&list, &DownloadList::run_ended, this, &DownloadPanel::update_retry);
    connect(&list, &QAbstractItemModel::modelReset, this, &DownloadPanel::update_retry);
}

void DownloadPanel::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    give_way();
}

void DownloadPanel::give_way() {
    const QHeaderView* header = view_->horizontalHeader();
    const int topic_room =
        view_->fontMetrics().horizontalAdvance(QStringLiteral("课")) * kTopicCharacters +
        kCellPadding;
    int others = 0;
    for (const auto& [column, text] : kColumnSamples) others += header->sectionSize(column);
    const int room = view_->viewport()->width();
    for (int column : kGiveWayOrder) {
        const bool hidden = room - others < topic_room;
        view_->setColumnHidden(column, hidden);
        if (hidden) others -= header->sectionSize(column);
    }
}

void DownloadPanel::show_detail() {
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid()) {
        detail_->hide();
        detail_->clear();
        return;
    }
    const int row = current.row();
    const QString state =
        list_.index(row, DownloadList::StateColumn).data(Qt::DisplayRole).toString();
    const QString cause = list_.index(row, 0).data(DownloadList::CauseRole).toString();
    const QString topic = list_.index(row, DownloadList::TopicColumn).data().toString();
    const QString name =
        topic.isEmpty() ? list_.index(row, 0).data(DownloadList::LessonNameRole).toString() : topic;
    detail_->setText(
        name + QStringLiteral("：") + state +
        (cause.isEmpty() ? QString() : QStringLiteral("（") + cause + QStringLiteral("）")));
    detail_->setToolTip(list_.detail_text(row));
    detail_->show();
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
    if (list_.state(row) == DownloadList::State::Saved) {
        const QString video = index.data(DownloadList::VideoFileRole).toString();
        menu->addAction(QStringLiteral("打开视频"), this, [video] { open_video(video); });
        menu->addAction(QStringLiteral("打开所在文件夹"), this, [video] { show_in_folder(video); });
    }
    // Name, id, video and cause, for a message to a teacher or a bug report.
    const QString info = list_.detail_text(row);
    menu->addAction(QStringLiteral("复制信息"), this,
                    [info] { QGuiApplication::clipboard()->setText(info); });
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
