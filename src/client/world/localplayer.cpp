#include "client/world/localplayer.h"

Position LocalPlayer::getPosition()
{
    return m_preWalks.empty() ? m_position : m_preWalks.back();
}
