// The discovery tag filter of VantorraConnectingQmlLogic. Until the tags
// panel lands no tag is listed or applied: the operations keep both tag lists
// empty and leave the discovery's filter alone.
#include "VantorraConnectingQmlLogic.h"

#include "QmlListAccess.h"

namespace tavrelo {
namespace vantorra {
namespace client {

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
    return RESULT_OK;
}

RESULT VantorraConnectingQmlLogic::initializeAppliedTags(const std::vector<AppliedTag_t>&)
{
    return RESULT_OK;
}

void VantorraConnectingQmlLogic::applyTag(QString, int, int) {}

void VantorraConnectingQmlLogic::unApplyTag(QString) {}

void VantorraConnectingQmlLogic::unApplyAllTags() {}

void VantorraConnectingQmlLogic::fetchDiscoveredTags()
{
    ApplyTagsEnabledRule();
}

void VantorraConnectingQmlLogic::updateTagContainers() {}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
