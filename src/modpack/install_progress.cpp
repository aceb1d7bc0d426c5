/*
 * Turns an install phase into compact JSON and sends it as one event. The phase is a variant, and
 * both its name and its extra keys are chosen by visiting it, so a phase carries just the data
 * that belongs to it. emit_install_progress joins the job id and the phase, serializes them and
 * hands the text to the sink; nothing is kept between calls.
 */
#include "modpack/install_progress.hpp"

#include "json/write.hpp"

namespace tarnwick::modpack {
namespace {

// Joins several lambdas into one callable for std::visit by inheriting their call operators. As no
// lambda here takes auto, a new InstallPhase alternative fails to compile until both visits handle
// it.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// clang 16 does not yet deduce an aggregate's arguments from its initializers.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The views point at string literals, so they stay valid after the phase is gone.
std::string_view phase_name(const InstallPhase& phase) {
    return std::visit(Overloaded{
                          [](const Resolving&) { return std::string_view("resolving"); },
                          [](const DownloadingMrpack&) { return std::string_view("downloadingMrpack"); },
                          [](const DownloadingFiles&) { return std::string_view("downloadingFiles"); },
                          [](const ExtractingOverrides&) { return std::string_view("extractingOverrides"); },
                          [](const Done&) { return std::string_view("done"); },
                          [](const Cancelled&) { return std::string_view("cancelled"); },
                      },
                      phase);
}

std::string serialize_install_progress(const InstallProgress& progress) {
    json::JsonWriter writer(false);
    writer.begin_object();
    writer.key("jobId");
    writer.string(progress.jobId);
    writer.key("phase");
    writer.string(phase_name(progress.phase));
    // Phases without data add no key: for job "a", DownloadingMrpack{0.5} gives
    // {"jobId":"a","phase":"downloadingMrpack","progress":0.5}, while Done ends after "phase".
    std::visit(Overloaded{
                   [](const Resolving&) {},
                   [&](const DownloadingMrpack& p) {
                       writer.key("progress");
                       writer.single_floating(p.progress);
                   },
                   [&](const DownloadingFiles& p) {
                       writer.key("current");
                       writer.unsigned_integer(p.current);
                       writer.key("total");
                       writer.unsigned_integer(p.total);
                       writer.key("file_name");
                       writer.string(p.file_name);
                       writer.key("progress");
                       writer.single_floating(p.progress);
                   },
                   [&](const ExtractingOverrides& p) {
                       writer.key("current");
                       writer.unsigned_integer(p.current);
                       writer.key("total");
                       writer.unsigned_integer(p.total);
                   },
                   [](const Done&) {},
                   [](const Cancelled&) {},
               },
               progress.phase);
    writer.end_object();
    return writer.take();
}

void emit_install_progress(const EventSink& app, std::string_view job_id, InstallPhase phase) {
    app.send(kInstallProgressEvent, serialize_install_progress({std::string(job_id), std::move(phase)}));
}

}  // namespace tarnwick::modpack
