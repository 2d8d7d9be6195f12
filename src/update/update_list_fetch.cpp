#include "update/update_list_fetch.h"

#include "layers/config/server_hosts.h"
#include "layers/json/json_rules.h"
#include "layers/os/file_version.h"
#include "layers/trust/fetch_signed_text.h"
#include "layers/trust/release_gate.h"
#include "layers/trust/release_trust.h"
#include "update/target_path.h"
#include "update/update_list.h"
#include "update/update_log.h"

#include <QFileInfo>
#include <optional>

namespace update_list_fetch
{

FetchedList fetch(const QString &listHost, const QString &programFolder)
{
    FetchedList list;
    const SignedText signedList = FetchSignedText(server_hosts::updateListUrl(listHost),
                                                  release_trust::updateListDocument, updaterFetchProfile);
    if (signedList.outcome == SignedFetch::Refused) {
        // Whoever answered is not the maker, or the list is old: nothing of it is believed.
        list.failureText = update_list::refusedText;
        return list;
    }
    // A body with the marker but without a readable list is as useless as no body at all.
    std::optional<QList<update_list::Entry>> entries;
    if (update_list::hasStatusMarker(signedList.text))
        entries = update_list::parseEntries(signedList.text);
    if (!entries) {
        list.failureText = update_list::networkErrorText;
        return list;
    }
    // Whoever started the updater chose to update; only the maker's halt holds them back.
    const auto document = json_rules::parse(signedList.text);
    const release_gate::Gate gate = document ? release_gate::readGate(*document) : release_gate::Gate{};
    if (release_gate::decide(gate, {}, {}, release_gate::Asked::ByStaff) == release_gate::Decision::Halted) {
        qCWarning(lcUpdate).noquote() << "the release is halted by the maker: nothing is updated";
        list.failureText = update_list::haltedText;
        return list;
    }

    for (const update_list::Entry &entry : *entries) {
        // A target outside the program folder is never looked at; it stays listed so that the
        // run reports it as failed.
        const auto target = target_path::resolve(programFolder, entry.tofilename);
        if (target) {
            update_list::TargetState state;
            state.exists = QFileInfo(*target).isFile();
            if (entry.ischeckVersion == 1)
                state.versionText = FileVersionText(*target);
            if (!update_list::keepEntry(entry, state)) {
                qCInfo(lcUpdate).noquote() << "skipped" << entry.tofilename << "- up to date";
                continue;
            }
        }
        list.fileList.append(update_list::makeRecord(entry, static_cast<int>(list.fileList.size())));
        list.totalSize += update_list::sizeBytes(entry.size);
    }
    return list;
}

} // namespace update_list_fetch
