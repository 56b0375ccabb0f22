// The discovery tag filter of VantorraConnectingQmlLogic: the tags the
// discovered displays carry, the tags the user applied, and the filter and
// stored setting that follow the applied ones. Everything runs on the GUI
// thread. Tag names are UTF-8 from the discovery to the settings.
#include "VantorraConnectingQmlLogic.h"

#include "FunctionGuard.h"
#include "QmlListAccess.h"

#include <algorithm>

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

// Tags that some listed display carries first, then by colour, then by name
// without regard to case.
bool ListsBefore(const TagInfoQStruct* a, const TagInfoQStruct* b)
{
    const bool aCarried = a->currDisplayCount > 0;
    const bool bCarried = b->currDisplayCount > 0;
    if (aCarried != bCarried) {
        return aCarried;
    }
    if (a->tagColorIndex != b->tagColorIndex) {
        return a->tagColorIndex < b->tagColorIndex;
    }
    return a->tagString.compare(b->tagString, Qt::CaseInsensitive) < 0;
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
    if (!m_discoveredTagList.empty()) {
        std::vector<TagInfoQStruct*> items;
        items.swap(m_discoveredTagList);
        emit discoveredTagsChanged();
        DeleteLater(&items);
    }
    std::vector<IDiscovery::Tag> records;
    m_clientLayer->GetDiscoveredTags(&records);
    m_filteredTagsCount = 0;
    for (const IDiscovery::Tag& record : records) {
        if (FindTag(m_appliedTagList, QString::fromStdString(record.name)) != nullptr) {
            continue;
        }
        const int count = static_cast<int>(std::min<uint32_t>(record.count, INT32_MAX));
        m_discoveredTagList.push_back(new TagInfoQStruct(record.name, record.colorIndex, count, this));
        if (count != 0) {
            ++m_filteredTagsCount;
        }
    }
    std::sort(m_discoveredTagList.begin(), m_discoveredTagList.end(), ListsBefore);
    emit filteredTagsCountChanged();
    emit discoveredTagsChanged();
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
    bool countChanged = false;
    for (const IDiscovery::Tag& record : records) {
        const QString name = QString::fromStdString(record.name);
        TagInfoQStruct* tag = FindTag(m_discoveredTagList, name);
        if (tag == nullptr) {
            tag = FindTag(m_appliedTagList, name);
        }
        if (tag == nullptr) {
            continue;
        }
        const int count = static_cast<int>(std::min<uint32_t>(record.count, INT32_MAX));
        if (tag->currDisplayCount != count) {
            tag->currDisplayCount = count;
            emit tag->currDisplayCountChanged();
            countChanged = true;
        }
        if (tag->tagColorIndex != record.colorIndex) {
            tag->tagColorIndex = record.colorIndex;
            emit tag->tagColorIndexChanged();
            emit tag->tagColorChanged();
        }
    }
    if (countChanged) {
        refreshDiscovery();
    }
    FUNCTION_GUARD_END
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
