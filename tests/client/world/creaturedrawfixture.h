#pragma once

// Creatures on the world's asset set drawn into fresh pools over the shared OpenGL context: the UI
// and creature information pools span the test screen.
#include "client/world/creaturefixture.h"
#include "client/world/worlddrawvalues.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/graphics/gltestsupport.h"

class CreatureDrawFixture : public CreatureFixture
{
protected:
    void SetUp() override
    {
        CreatureFixture::SetUp();
        if (HasFatalFailure())
            return;
        REQUIRE_GL_CONTEXT();
        startPainterAndPools();
        m_started = true;
        for (const DrawPoolType type : { DrawPoolType::FOREGROUND, DrawPoolType::CREATURE_INFORMATION })
            g_drawPool.get(type)->resize(Size(WIDTH, HEIGHT));
    }

    void TearDown() override
    {
        if (m_started) {
            stopPainterAndPools();
            g_shaders.clear();
        }
        CreatureFixture::TearDown();
    }

    // Whether the pools were started: not when the test was skipped or failed before.
    bool m_started{ false };
};
