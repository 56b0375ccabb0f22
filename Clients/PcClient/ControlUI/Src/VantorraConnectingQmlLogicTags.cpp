// The discovery tag filter of VantorraConnectingQmlLogic: the tags the
// discovered displays carry, the tags the user applied, and the filter and
// stored setting that follow the applied ones. Everything runs on the GUI
// thread. Tag names are UTF-8 from the discovery to the settings.
#include "VantorraConnectingQmlLogic.h"

#include "FunctionGuard.h"
#include "QmlListAccess.h"

#include <QHashFunctions>

#include <algorithm>
#include <unordered_map>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

TagInfoQStruct* FindTag(const std::vector<TagInfoQStruct*>& list, const QString& tagString)
{
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const TagInfoQStruct* tag) { return tag->tagString == tagString; });
    return found == list.end() ? nullptr : *found;
}

int DisplayCount(const IDiscovery::Tag& record)
{
    return static_cast<int>(std::min<uint32_t>(record.count, INT32_MAX));
}

// More displays carry `a`, or as many and its name comes first.
bool CarriedMore(const IDiscovery::Tag* a, const IDiscovery::Tag* b)
{
    return a->count != b->count ? a->count > b->count : a->name < b->name;
}

// One discovered tag as it is to be listed.
struct ListedTag {
    QString name;
    int colorIndex;
    int count;
};

// Tags that some listed display carries first, then by colour, then by name
// without regard to case.
bool ListsBefore(const ListedTag& a, const ListedTag& b)
{
    const bool aCarried = a.count > 0;
    const bool bCarried = b.count > 0;
    if (aCarried != bCarried) {
        return aCarried;
    }
    if (a.colorIndex != b.colorIndex) {
        return a.colorIndex < b.colorIndex;
    }
    return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
}

// Each setter emits only for a value that changed; true when it did.
bool SetCount(TagInfoQStruct* tag, int count)
{
    if (tag->currDisplayCount == count) {
        return false;
    }
    tag->currDisplayCount = count;
    emit tag->currDisplayCountChanged();
    return true;
}

void SetColorIndex(TagInfoQStruct* tag, int colorIndex)
{
    if (tag->tagColorIndex != colorIndex) {
        tag->tagColorIndex = colorIndex;
        emit tag->tagColorIndexChanged();
        emit tag->tagColorChanged();
    }
}

void SetName(TagInfoQStruct* tag, const QString& name)
{
    if (tag->tagString != name) {
        tag->tagString = name;
        emit tag->tagStringChanged();
    }
}

// QML may still hold the objects (a chip's handler may be running on one):
// they go once control is back in the event loop.
void DeleteLater(std::vector<TagInfoQStruct*>* items)
{
    for (TagInfoQStruct* item : *items) {
        item->deleteLater();
    }
    items->clear();
}

}  // namespace

QQmlListProperty<TagInfoQStruct> VantorraConnectingQmlLogic::getDiscoveredTags()
{
    return QQmlListProperty<TagInfoQStruct>(this, &m_discoveredTagList, &QmlListAccess<TagInfoQStruct>::stdVectorCount,
                                            &QmlListAccess<TagInfoQStruct>::stdVectorAt);
}

QAbstractItemModel* VantorraConnectingQmlLogic::getDiscoveredTagsModel()
{
    return &m_discoveredTagModel;
}

QQmlListProperty<TagInfoQStruct> VantorraConnectingQmlLogic::getAppliedTags()
{
    return QQmlListProperty<TagInfoQStruct>(this, &m_appliedTagList, &QmlListAccess<TagInfoQStruct>::stdVectorCount,
                                            &QmlListAccess<TagInfoQStruct>::stdVectorAt);
}

RESULT VantorraConnectingQmlLogic::applySelectedTagsToDiscovery()
{
    THREAD_CHECK(m_guiThread);
    std::vector<std::string> names;
    std::vector<AppliedTag_t> stored;
    for (const TagInfoQStruct* tag : m_appliedTagList) {
        std::string name = tag->tagString.toStdString();
        stored.emplace_back(name, static_cast<int16_t>(tag->tagColorIndex));
        names.push_back(std::move(name));
    }
    RESULT r = m_clientLayer->SetFilterTags(names);
    if (r == RESULT_OK) {
        m_clientLayer->ClearAppliedTags();
        r = m_clientLayer->SetAppliedTags(stored);
    }
    refreshDiscovery();
    return r;
}

RESULT VantorraConnectingQmlLogic::initializeAppliedTags(const std::vector<AppliedTag_t>& tags)
{
    THREAD_CHECK(m_guiThread);
    for (const AppliedTag_t& tag : tags) {
        const QString name = QString::fromStdString(tag.tagName);
        if (FindTag(m_appliedTagList, name) == nullptr) {
            m_appliedTagList.push_back(new TagInfoQStruct(tag.tagName, tag.colorIndex, 0, this));
        }
    }
    applySelectedTagsToDiscovery();
    emit fetchDiscoveredTagsSignal();
    emit appliedTagsChanged();
    return RESULT_OK;
}

void VantorraConnectingQmlLogic::applyTag(QString aTagString, int aTagColorIndex, int aCount)
{
    THREAD_CHECK(m_guiThread);
    if (FindTag(m_appliedTagList, aTagString) != nullptr) {
        return;
    }
    m_appliedTagList.push_back(new TagInfoQStruct(aTagString.toStdString(), aTagColorIndex, aCount, this));
    applySelectedTagsToDiscovery();
    emit fetchDiscoveredTagsSignal();
    emit appliedTagsChanged();
}

void VantorraConnectingQmlLogic::unApplyTag(QString aTagString)
{
    THREAD_CHECK(m_guiThread);
    TagInfoQStruct* tag = FindTag(m_appliedTagList, aTagString);
    if (tag != nullptr) {
        m_appliedTagList.erase(std::find(m_appliedTagList.begin(), m_appliedTagList.end(), tag));
        emit appliedTagsChanged();
        tag->deleteLater();
    }
    applySelectedTagsToDiscovery();
    emit fetchDiscoveredTagsSignal();
}

void VantorraConnectingQmlLogic::unApplyAllTags()
{
    THREAD_CHECK(m_guiThread);
    std::vector<TagInfoQStruct*> items;
    items.swap(m_appliedTagList);
    DeleteLater(&items);
    applySelectedTagsToDiscovery();
    emit fetchDiscoveredTagsSignal();
    emit appliedTagsChanged();
}

void VantorraConnectingQmlLogic::fetchDiscoveredTags()
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    std::vector<ListedTag> listed;
    {
        std::vector<IDiscovery::Tag> records;
        m_clientLayer->GetDiscoveredTags(&records);
        // A hostile network can announce many thousands of tags; a panel of
        // them helps nobody and costs the window its answers. Those carried
        // by the most displays stay, ties by name so that a rebuild keeps
        // the same ones; room is left for the applied ones, dropped below.
        std::vector<const IDiscovery::Tag*> ranked;
        ranked.reserve(records.size());
        for (const IDiscovery::Tag& record : records) {
            ranked.push_back(&record);
        }
        if (ranked.size() > kMaxListedTags) {
            const size_t room = std::min(ranked.size(), kMaxListedTags + m_appliedTagList.size());
            const auto kept = ranked.begin() + static_cast<std::ptrdiff_t>(room);
            std::nth_element(ranked.begin(), kept - 1, ranked.end(), CarriedMore);
            ranked.erase(kept, ranked.end());
            std::sort(ranked.begin(), ranked.end(), CarriedMore);
        }
        for (const IDiscovery::Tag* record : ranked) {
            QString name = QString::fromStdString(record->name);
            if (listed.size() < kMaxListedTags && FindTag(m_appliedTagList, name) == nullptr) {
                listed.push_back({std::move(name), record->colorIndex, DisplayCount(*record)});
            }
        }
    }
    std::sort(listed.begin(), listed.end(), ListsBefore);

    // The objects stay where they are and take the new values, so the panel
    // keeps its chips; a change of length adds or removes chips at the end.
    const bool resized = listed.size() != m_discoveredTagList.size();
    const size_t reused = std::min(listed.size(), m_discoveredTagList.size());
    for (size_t i = 0; i < reused; ++i) {
        TagInfoQStruct* tag = m_discoveredTagList[i];
        SetName(tag, listed[i].name);
        SetColorIndex(tag, listed[i].colorIndex);
        SetCount(tag, listed[i].count);
    }
    for (size_t i = reused; i < listed.size(); ++i) {
        auto* tag = new TagInfoQStruct(this);
        tag->tagString = listed[i].name;
        tag->tagColorIndex = listed[i].colorIndex;
        tag->currDisplayCount = listed[i].count;
        m_discoveredTagList.push_back(tag);
    }
    std::vector<TagInfoQStruct*> dropped(m_discoveredTagList.begin() + static_cast<std::ptrdiff_t>(listed.size()),
                                         m_discoveredTagList.end());
    m_discoveredTagList.resize(listed.size());
    m_discoveredTagModel.SetTags(m_discoveredTagList);

    m_filteredTagsCount = static_cast<int>(
        std::count_if(listed.begin(), listed.end(), [](const ListedTag& tag) { return tag.count != 0; }));
    emit filteredTagsCountChanged();
    if (resized) {
        emit discoveredTagsChanged();
    }
    DeleteLater(&dropped);
    ApplyTagsEnabledRule();
    FUNCTION_GUARD_END
}

void VantorraConnectingQmlLogic::updateTagContainers()
{
    FUNCTION_GUARD_BEGIN
    THREAD_CHECK(m_guiThread);
    std::vector<IDiscovery::Tag> records;
    m_clientLayer->GetDiscoveredTags(&records);
    if (records.empty()) {
        for (TagInfoQStruct* tag : m_appliedTagList) {
            tag->currDisplayCount = 0;
            emit tag->currDisplayCountChanged();
        }
        return;
    }
    // A discovered tag before an applied one of the same name.
    std::unordered_map<QString, TagInfoQStruct*> byName;
    for (const std::vector<TagInfoQStruct*>* list : {&m_discoveredTagList, &m_appliedTagList}) {
        for (TagInfoQStruct* tag : *list) {
            byName.emplace(tag->tagString, tag);
        }
    }
    bool countChanged = false;
    for (const IDiscovery::Tag& record : records) {
        const auto found = byName.find(QString::fromStdString(record.name));
        if (found == byName.end()) {
            continue;
        }
        countChanged = SetCount(found->second, DisplayCount(record)) || countChanged;
        SetColorIndex(found->second, record.colorIndex);
    }
    if (countChanged) {
        refreshDiscovery();
    }
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
