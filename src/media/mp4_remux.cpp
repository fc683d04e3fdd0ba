#include "media/mp4_remux.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <vector>

#include "files/safe_names.h"
#include "media/file_join.h"
#include "media/fragment_tracks.h"
#include "media/media_errors.h"
#include "media/media_timeline.h"
#include "media/packet_reader.h"
#include "media/remux_feed.h"
#include "media/segment_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace {

bool is_mp4_format(const AVInputFormat* format) {
    return QString::fromLatin1(format->name).split(QLatin1Char(',')).contains("mp4");
}

bool is_segment_format(const AVInputFormat* format) {
    if (!format) return false;
    return QString::fromLatin1(format->name) == QLatin1String("mpegts") || is_mp4_format(format);
}

// An fMP4 run starts with its init section, which holds no media of its own.
bool is_fragmented_mp4(const AVFormatContext* input) { return is_mp4_format(input->iformat); }

struct InputCloser {
    void operator()(AVFormatContext* input) const { avformat_close_input(&input); }
};

// One run open for demuxing; source outlives input, which reads through it.
struct Run {
    std::unique_ptr<SegmentSource> source;
    std::unique_ptr<AVFormatContext, InputCloser> input;
    std::vector<int> output_of;  // per input stream: its output stream, or -1 when dropped
    int64_t start = 0;           // its own first timestamp, in microseconds
};

// What an output stream holds, to match the streams of later runs with the first's.
struct Track {
    AVMediaType kind;
    AVCodecID codec;
    int64_t packets = 0;  // taken from the segments so far
};

// The room that the index of seconds of the output's streams takes at most, with a margin: each
// sample may come with its own size, time, composition offset, key frame entry and chunk.
int64_t index_room(const AVFormatContext* output, const std::vector<AVRational>& sample_rates,
                   double seconds) {
    constexpr int64_t kMovieBoxes = 512;
    constexpr int64_t kTrackBoxes = 512;
    constexpr double kBytesPerSample = 36;
    constexpr double kMargin = 1.25;
    double bytes = kMovieBoxes;
    for (unsigned i = 0; i < output->nb_streams; ++i) {
        bytes += kTrackBoxes + output->streams[i]->codecpar->extradata_size;
        bytes += seconds * av_q2d(sample_rates.at(i)) * kBytesPerSample * kMargin;
    }
    return static_cast<int64_t>(std::min<double>(bytes, INT_MAX));
}

// Samples per second of an input stream: its frame rate, or its sample rate over the samples
// of a frame; a rate high enough for most media where the stream names none.
AVRational samples_per_second(const AVStream* stream) {
    constexpr AVRational kUnknownFrameRate{60, 1};
    constexpr int kUnknownSamplesPerFrame = 1024;
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->sample_rate > 0) {
        const int frame =
            parameters->frame_size > 0 ? parameters->frame_size : kUnknownSamplesPerFrame;
        return AVRational{parameters->sample_rate, frame};
    }
    for (const AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate}) {
        if (rate.num > 0 && rate.den > 0) return rate;
    }
    return kUnknownFrameRate;
}

class Remuxer {
public:
    Remuxer(const QString& target, const std::function<bool()>& keep_going, QStringList* notes,
            RemuxFeed* feed = nullptr, double seconds = 0)
        : target_(target), keep_going_(keep_going), notes_(notes), feed_(feed), seconds_(seconds) {}
    // Whether the room kept for the index fell short.
    bool outgrown() const { return outgrown_; }
    ~Remuxer();

    QString run(const QList<QStringList>& runs);

private:
    static int interrupted(void* opaque);
    QString open_run(const QStringList& files, Run& run);
    QString check_fragment_tracks(Run& run) const;
    QString open_output(Run& first);
    QString map_streams(Run& run);
    QString copy_packets(Run& run);
    // Says which files of the run gave no media to the MP4.
    void note_files_without_media(const Run& run, const std::vector<bool>& gave_media);
    QString write(std::vector<Packet>& packets);
    QString finish();

    const QString target_;
    const std::function<bool()>& keep_going_;
    QStringList* notes_;
    RemuxFeed* const feed_;  // none: the files are all there
    const double seconds_;
    bool outgrown_ = false;
    AVFormatContext* output_ = nullptr;
    std::vector<Track> tracks_;
    std::optional<MediaTimeline> timeline_;  // once the output's time bases are known
};

Remuxer::~Remuxer() {
    if (!output_) return;
    if (output_->pb) avio_closep(&output_->pb);
    avformat_free_context(output_);
    QFile::remove(target_ + kUnfinishedSuffix);
}

int Remuxer::interrupted(void* opaque) {
    const auto* remuxer = static_cast<const Remuxer*>(opaque);
    return remuxer->keep_going_ && !remuxer->keep_going_();
}

QString Remuxer::run(const QList<QStringList>& runs) {
    clear_media_error();
    for (int i = 0; i < runs.size(); ++i) {
        Run run;
        QString problem = open_run(runs.at(i), run);
        if (problem.isEmpty()) problem = check_fragment_tracks(run);
        if (problem.isEmpty()) problem = i == 0 ? open_output(run) : map_streams(run);
        if (problem.isEmpty()) {
            timeline_->start_section(run.start);
            problem = copy_packets(run);
        }
        if (!problem.isEmpty()) {
            return runs.size() == 1 ? problem
                                    : QStringLiteral("section %1 of %2: %3")
                                          .arg(i + 1)
                                          .arg(runs.size())
                                          .arg(problem);
        }
    }
    // A track of the init section that no fragment fills would leave the video without it.
    for (const Track& track : tracks_) {
        if (track.packets == 0) {
            return QStringLiteral("the segments hold no packets of its %1 stream")
                .arg(QString::fromLatin1(av_get_media_type_string(track.kind)));
        }
    }
    return finish();
}

QString Remuxer::open_run(const QStringList& files, Run& run) {
    run.source = std::make_unique<SegmentSource>(files, feed_);
    if (!run.source->open()) return QStringLiteral("cannot read the segments");
    const AVInputFormat* format = nullptr;
    const int probed =
        av_probe_input_buffer2(run.source->context(), &format, nullptr, nullptr, 0, 0);
    if (probed < 0 || !is_segment_format(format)) {
        return QStringLiteral("the segments are neither MPEG-TS nor MP4");
    }
    // The mp4 demuxer reads a seekable stream's top-level boxes only as far as its size, which a
    // fed stream does not know yet; as a stream that cannot seek, it reads the fragments as they
    // come.
    if (feed_ && is_mp4_format(format)) run.source->context()->seekable = 0;
    AVFormatContext* input = avformat_alloc_context();
    if (!input) return media_error_text(AVERROR(ENOMEM));
    input->pb = run.source->context();
    input->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The demuxer would take any step back for a 33-bit wrap and add 2^33 ticks (26.5 hours);
    // the timeline tells a wrap from timestamps that start over, and joins both seamlessly.
    input->correct_ts_overflow = 0;
    int code = avformat_open_input(&input, nullptr, format, nullptr);
    if (code < 0) return QStringLiteral("cannot demux: ") + media_error_text(code);
    run.input.reset(input);
    // MPEG-TS without a program table near its start has no streams yet; looking further
    // would read the whole lesson to find none.
    if (input->nb_streams == 0) return QStringLiteral("no audio or video stream");
    code = avformat_find_stream_info(input, nullptr);
    if (code < 0) return QStringLiteral("cannot read the streams: ") + media_error_text(code);
    run.start = input->start_time == AV_NOPTS_VALUE ? 0 : input->start_time;
    return QString();
}

QString Remuxer::check_fragment_tracks(Run& run) const {
    if (!is_fragmented_mp4(run.input.get())) return QString();
    QSet<quint32> declared;
    for (unsigned i = 0; i < run.input->nb_streams; ++i) {
        // The mp4 demuxer numbers its streams with the init section's track ids.
        declared.insert(static_cast<quint32>(run.input->streams[i]->id));
    }
    const QStringList files = run.source->files();
    const auto check = [declared, files](int index) {
        if (index == 0) return QString();  // the init section
        for (const quint32 track : fragment_track_ids(files.at(index))) {
            if (declared.contains(track)) continue;
            return QStringLiteral("segment %1 holds track %2, which its init section lacks")
                .arg(QFileInfo(files.at(index)).fileName(), QString::number(track));
        }
        return QString();
    };
    // Files still to come are checked as they arrive, before the demuxer reads them.
    if (feed_) {
        run.source->check_each_file(check);
        return run.source->problem();
    }
    for (int i = 1; i < files.size(); ++i) {
        const QString problem = check(i);
        if (!problem.isEmpty()) return problem;
    }
    return QString();
}

QString Remuxer::open_output(Run& run) {
    const QByteArray url = QStringLiteral("file:%1%2").arg(target_, kUnfinishedSuffix).toUtf8();
    const int made = avformat_alloc_output_context2(&output_, nullptr, "mp4", url.constData());
    if (made < 0) return media_error_text(made);
    output_->interrupt_callback = {&Remuxer::interrupted, this};

    run.output_of.assign(run.input->nb_streams, -1);
    std::vector<AVRational> sample_rates;
    for (unsigned i = 0; i < run.input->nb_streams; ++i) {
        const AVCodecParameters* parameters = run.input->streams[i]->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_VIDEO &&
            parameters->codec_type != AVMEDIA_TYPE_AUDIO) {
            continue;
        }
        sample_rates.push_back(samples_per_second(run.input->streams[i]));
        if (parameters->codec_id == AV_CODEC_ID_NONE ||
            avformat_query_codec(output_->oformat, parameters->codec_id, FF_COMPLIANCE_NORMAL) !=
                1) {
            return QStringLiteral("MP4 cannot hold the codec %1")
                .arg(QString::fromLatin1(avcodec_get_name(parameters->codec_id)));
        }
        AVStream* stream = avformat_new_stream(output_, nullptr);
        if (!stream) return media_error_text(AVERROR(ENOMEM));
        const int copied = avcodec_parameters_copy(stream->codecpar, parameters);
        if (copied < 0) return media_error_text(copied);
        stream->codecpar->codec_tag = 0;
        stream->time_base = run.input->streams[i]->time_base;
        run.output_of[i] = static_cast<int>(tracks_.size());
        tracks_.push_back({parameters->codec_type, parameters->codec_id});
    }
    if (tracks_.empty()) return QStringLiteral("no audio or video stream");

    int code = avio_open2(&output_->pb, url.constData(), AVIO_FLAG_WRITE,
                          &output_->interrupt_callback, nullptr);
    if (code < 0) return QStringLiteral("cannot write the video: ") + media_error_text(code);
    // The index goes before the media, so that players start at once and can seek over a
    // network share: into the room kept for it while the media arrive, else moved there by a
    // second pass over the file, which only the file itself may be opened again for. The mp4
    // muxer writes H.264 and H.265 length-prefixed itself and has libavformat put ADTS audio
    // through aac_adtstoasc.
    AVDictionary* options = nullptr;
    if (feed_) {
        av_dict_set_int(&options, "moov_size", index_room(output_, sample_rates, seconds_), 0);
    } else {
        av_dict_set(&options, "movflags", "+faststart", 0);
    }
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    code = avformat_write_header(output_, &options);
    av_dict_free(&options);
    if (code < 0) return QStringLiteral("cannot start the MP4: ") + media_error_text(code);
    std::vector<AVRational> time_bases;
    for (unsigned i = 0; i < output_->nb_streams; ++i) {
        time_bases.push_back(output_->streams[i]->time_base);
    }
    timeline_.emplace(std::move(time_bases));
    return QString();
}

QString Remuxer::map_streams(Run& run) {
    run.output_of.assign(run.input->nb_streams, -1);
    std::vector<bool> taken(tracks_.size(), false);
    for (unsigned i = 0; i < run.input->nb_streams; ++i) {
        const AVCodecParameters* parameters = run.input->streams[i]->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_VIDEO &&
            parameters->codec_type != AVMEDIA_TYPE_AUDIO) {
            continue;
        }
        const auto match = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& track) {
            return !taken[static_cast<size_t>(&track - tracks_.data())] &&
                   track.kind == parameters->codec_type;
        });
        if (match == tracks_.end() || match->codec != parameters->codec_id) {
            return QStringLiteral("its streams differ from the first section's");
        }
        const int index = static_cast<int>(match - tracks_.begin());
        taken[static_cast<size_t>(index)] = true;
        run.output_of[i] = index;
    }
    return QString();
}

QString Remuxer::copy_packets(Run& run) {
    std::vector<Packet> ready;
    // Which files gave media: a damaged segment gives none, and leaves a gap in the video.
    std::vector<bool> gave_media(static_cast<size_t>(run.source->files().size()), false);
    PacketReader reader(run.input.get());
    for (;;) {
        if (keep_going_ && !keep_going_()) return QStringLiteral("stopped");
        Packet packet = reader.next();
        if (!packet) {
            if (!reader.failure().isEmpty()) {
                return QStringLiteral("cannot read the media: ") + reader.failure();
            }
            timeline_->end_section(ready);
            note_files_without_media(run, gave_media);
            return write(ready);
        }
        const int output = run.output_of.at(static_cast<size_t>(packet->stream_index));
        if (output < 0) {
            // Media the demuxer cannot name (a damaged track) would be missing from the MP4.
            if (run.input->streams[packet->stream_index]->codecpar->codec_id == AV_CODEC_ID_NONE) {
                return QStringLiteral("stream %1 of the segments is of no known kind")
                    .arg(packet->stream_index);
            }
            continue;
        }
        if (packet->dts == AV_NOPTS_VALUE) continue;
        ++tracks_.at(static_cast<size_t>(output)).packets;
        if (packet->pos >= 0)
            gave_media.at(static_cast<size_t>(run.source->file_at(packet->pos))) = true;
        const AVRational from = run.input->streams[packet->stream_index]->time_base;
        av_packet_rescale_ts(packet.get(), from, output_->streams[output]->time_base);
        packet->stream_index = output;
        packet->pos = -1;
        timeline_->place(std::move(packet), ready);
        const QString problem = write(ready);
        if (!problem.isEmpty()) return problem;
    }
}

void Remuxer::note_files_without_media(const Run& run, const std::vector<bool>& gave_media) {
    if (!notes_) return;
    const bool has_init = is_fragmented_mp4(run.input.get());
    const QStringList& files = run.source->files();
    for (int i = has_init ? 1 : 0; i < files.size(); ++i) {
        if (gave_media.at(static_cast<size_t>(i))) continue;
        notes_->append(QStringLiteral("segment %1 holds no media the MP4 could take: the video has "
                                      "a gap in its place")
                           .arg(QFileInfo(files.at(i)).fileName()));
    }
}

QString Remuxer::write(std::vector<Packet>& packets) {
    for (Packet& packet : packets) {
        const int written = av_interleaved_write_frame(output_, packet.get());
        if (written < 0)
            return QStringLiteral("cannot write the MP4: ") + media_error_text(written);
    }
    packets.clear();
    return QString();
}

QString Remuxer::finish() {
    const int code = av_write_trailer(output_);
    if (code < 0) {
        // The muxer fails the trailer of a fed remux when the index outgrows its room.
        outgrown_ = feed_ != nullptr;
        return QStringLiteral("cannot finish the MP4: ") + media_error_text(code);
    }
    const int closed = avio_closep(&output_->pb);
    if (closed < 0) return QStringLiteral("cannot write the video: ") + media_error_text(closed);
    avformat_free_context(output_);
    output_ = nullptr;
    if (feed_ && !feed_->wait_to_place()) {
        QFile::remove(target_ + kUnfinishedSuffix);
        return QStringLiteral("stopped");
    }
    if (!put_in_place(target_ + kUnfinishedSuffix, target_, keep_going_)) {
        return keep_going_ && !keep_going_() ? QStringLiteral("stopped")
                                             : QStringLiteral("cannot rename the video into place");
    }
    return QString();
}

}  // namespace

QString remux_to_mp4(const QList<QStringList>& runs, const QString& target,
                     const std::function<bool()>& keep_going, QStringList* notes) {
    keep_media_library_errors();
    if (runs.isEmpty()) return QStringLiteral("no segments");
    return Remuxer(target, keep_going, notes).run(runs);
}

QString remux_to_mp4_as_it_arrives(const QList<QStringList>& runs, const QString& target,
                                   double seconds, RemuxFeed& feed,
                                   const std::function<bool()>& keep_going, QStringList* notes,
                                   bool* outgrown) {
    keep_media_library_errors();
    if (runs.isEmpty()) return QStringLiteral("no segments");
    Remuxer remuxer(target, keep_going, notes, &feed, seconds);
    const QString problem = remuxer.run(runs);
    if (outgrown) *outgrown = remuxer.outgrown();
    return problem;
}
