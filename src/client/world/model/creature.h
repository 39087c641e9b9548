/*
 * Declares the creature as a Thing with an outfit, status values, a walking state and attached
 * decorations. Setters store the state and, for many values, tell scripts; drawing and walking
 * read it through the getters. The outfit decides which thing type is shown, so the type,
 * displacement and light queries depend on it. Delayed actions call back into public methods
 * through the shared pointer from self(), so methods that schedule something can't be called from
 * a constructor.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "client/declarations.h"
#include "client/outfit.h"
#include "client/world/model/thing.h"
#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/position.h"
#include "framework/core/rect.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/text/cachedtext.h"

// Pointers and references are the only uses of these types here, so declarations are enough and
// the headers of events and widgets stay out.
class Event;
class ScheduledEvent;
class UIWidget;
struct MapPosInfo;
using EventPtr = std::shared_ptr<Event>;
using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;
using UIWidgetPtr = std::shared_ptr<UIWidget>;

// Every living being on the map. The protocol keeps its state current; the walking animation
// glides it from tile to tile in the time the server allows for a step. Logic thread only; each
// timed action holds a shared pointer to the creature, so a creature must be owned by one.
class Creature : public Thing
{
public:
    using Icon = std::tuple<uint8_t, uint8_t, uint16_t>;

    // Lies just above the full 100, so a creature whose health has not arrived counts neither as
    // dead nor as at full health, and the first real value always registers as a change.
    static constexpr uint8_t UNKNOWN_PERCENT = 101;
    // Differs from type 0, so a first setType(0) still counts as a change and fires its event.
    static constexpr uint8_t TYPE_NONE = 255;

    // Bits of drawOverlayInfo's flags.
    enum OverlayFlag : int
    {
        // Each value is a bit of its own, to be combined with |: 12 asks for bars and names.
        DrawBars = 4,
        DrawNames = 8,
        DrawManaBar = 16,
        DrawHarmony = 32,
    };

    // One picture to show: clip is kept with the texture, which is null if the file name was
    // empty.
    struct IconTexture
    {
        TexturePtr texture;
        Rect clip;
        uint16_t count{ 0 };
    };

    // The two lists are filled separately: setIcons stores icons as received, and setIconsTexture
    // adds the pictures to iconTextures. Their lengths need not match, so don't index one by the
    // other.
    struct IconsData
    {
        std::vector<IconTexture> iconTextures;
        std::vector<Icon> icons;
        CachedText countText;
    };

    Creature();
    ~Creature() override;

    // The difference between the two counts is the number of living creatures: 500 built and 480
    // destroyed leave 20. They are read one after the other, so the pair is no exact snapshot if
    // creatures come and go on another thread.
    static uint64_t getConstructedCount();
    static uint64_t getDestructedCount();

    // ---- Thing virtual operations
    void draw(const Point& dest, bool drawThings = true, LightSink* lightView = nullptr) override;
    void emitLight(const Point& dest, LightSink* lightView) override;
    // Kept apart from Thing's m_id, which setOutfit fills with the id of the shown type.
    void setId(uint32_t id) override { m_creatureId = id; }
    uint32_t getId() override { return m_creatureId; }
    bool isCreature() override { return true; }
    Point getDisplacement() override;
    int getDisplacementX() override;
    int getDisplacementY() override;
    // At least one sprite; cached from setOutfit on when the outfit's texture was built by then.
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0) override;
    Light getLight() override;
    bool hasLight() override;
    // getLight and hasLight with the creature's type (getThingType) at hand.
    Light lightOf(const ThingType* type) const;
    bool hasLightOf(const ThingType* type) const;
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    void onAppear() override;
    void onDisappear() override;
    // Null when the outfit names no valid type, so test the result before use.
    ThingType* getThingType() const override;

    // ---- attachment hooks
    void onEffectAttached(const AttachedEffectPtr& effect) override;
    void onEffectAttachedDeferred(const AttachedEffectPtr& effect) override;
    void onEffectDetached(const AttachedEffectPtr& effect) override;

    // ---- walking, virtual operations appended after Thing's
    virtual void walk(const Position& oldPos, const Position& newPos);
    virtual void haltWalk();
    virtual void terminateWalk();
    // Runs after each walk update; the local player follows its prediction here.
    virtual void onWalking() { }

    // ---- state
    void setName(const std::string& name);
    std::string getName() const { return m_name.getText(); }
    const CachedText& getNameText() const { return m_name; }
    void setNameShader(const std::string& name) { m_nameShader = name; }
    const std::string& getNameShader() const { return m_nameShader; }
    void setHealthPercent(uint8_t healthPercent);
    uint8_t getHealthPercent() const { return m_healthPercent; }
    // Fires no event, unlike setHealthPercent.
    void setManaPercent(uint8_t percent) { m_manaPercent = percent; }
    uint8_t getManaPercent() const { return m_manaPercent; }
    const Color& getInformationColor() const { return m_informationColor; }
    void setDirection(Lmc::Direction direction);
    Lmc::Direction getDirection() const { return m_direction; }
    void setOutfit(const Outfit& outfit, bool fireEvent = true);
    const Outfit& getOutfit() const { return m_outfit; }
    // Stored next to the type's light; lightOf decides at each query which of them wins.
    void setLight(const Light& light) { m_light = light; }
    void setSpeed(uint16_t speed);
    uint16_t getSpeed() const { return m_speed; }
    uint16_t getFormulaSpeed() const { return m_formulaSpeed; }
    void setBaseSpeed(uint16_t baseSpeed);
    uint16_t getBaseSpeed() const { return m_baseSpeed; }
    void setType(uint8_t type);
    uint8_t getType() const { return m_type; }
    void setSkull(uint8_t skull);
    uint8_t getSkull() const { return m_skull; }
    void setShield(uint8_t shield);
    uint8_t getShield() const { return m_shield; }
    void setEmblem(uint8_t emblem);
    uint8_t getEmblem() const { return m_emblem; }
    void setIcon(uint8_t icon);
    uint8_t getIcon() const { return m_icon; }
    void setMasterId(uint32_t id) { m_masterId = id; }
    uint32_t getMasterId() const { return m_masterId; }
    void setPassable(bool passable) { m_passable = passable; }
    bool isPassable() const { return m_passable; }
    void setVocation(uint8_t vocation) { m_vocation = vocation; }
    uint8_t getVocation() const { return m_vocation; }
    void setDrawOutfitColor(bool draw) { m_drawOutfitColor = draw; }
    bool isDrawingOutfitColor() const { return m_drawOutfitColor; }
    void setCovered(bool covered) { m_covered = covered; }
    bool isCovered() const { return m_covered; }
    void setCameraFollowing(bool following) { m_cameraFollowing = following; }
    bool isCameraFollowing() const { return m_cameraFollowing; }
    // The protocol sets it for a creature-move message: the next appearance one tile away is a step.
    void allowAppearWalk() { m_allowAppearWalk = true; }
    bool isAllowAppearWalk() const { return m_allowAppearWalk; }

    // The unknown start value of 101 counts as alive.
    bool isDead() const { return m_healthPercent == 0; }
    bool isFullHealth() const { return m_healthPercent == 100; }
    // Read from the outfit and not stored as a flag, so a change of outfit is what makes a
    // creature appear or vanish.
    bool isInvisible() const { return m_outfit.category == ThingCategoryEffect && m_outfit.auxId == 13; }
    // A player stays visible here even with the invisible outfit.
    bool canBeSeen() { return !isInvisible() || isPlayer(); }
    bool isRemoved() const { return m_removed; }
    void setRemoved(bool removed) { m_removed = removed; }
    bool canShoot(int distance);

    // ---- walking
    uint16_t getStepDuration(bool ignoreDiagonal = false, Lmc::Direction dir = Lmc::InvalidDirection);
    float getStepProgress() const;
    float getStepTicksLeft() const;
    int64_t getWalkTicksElapsed() const;
    bool isWalking() const { return m_walking; }
    const Point& getWalkOffset() const { return m_walkOffset; }
    uint8_t getWalkedPixels() const { return m_walkedPixels; }
    uint8_t getWalkAnimationPhase() const { return m_walkAnimationPhase; }
    // A reference to the member itself, which changes as the creature moves on. Copy the pointer
    // to hold on to the tile.
    const TilePtr& getWalkingTile() const { return m_walkingTile; }
    const Position& getLastStepFromPosition() const { return m_lastStepFromPosition; }
    const Position& getLastStepToPosition() const { return m_lastStepToPosition; }
    Lmc::Direction getLastStepDirection() const { return m_lastStepDirection; }
    // InvalidDirection stands for no pending turn, and is the start value.
    void setPendingTurn(Lmc::Direction direction) { m_pendingTurn = direction; }
    Lmc::Direction getPendingTurn() const { return m_pendingTurn; }
    int getDrawElevation();
    void setStaticWalking(uint16_t duration);
    uint16_t getStaticWalkDuration() const { return m_staticWalkDuration; }
    void jump(int height, int duration);
    PointF getJumpOffset() const { return m_jumpOffset; }
    void nextWalkUpdate();
    void advanceWalk();
    void advanceWalkFrame();
    void moveDrawTile();
    void updateJump();

    // ---- decorations and attachments
    void setSkullTexture(const std::string& filename);
    void setShieldTexture(const std::string& filename, bool blink);
    void setEmblemTexture(const std::string& filename);
    void setTypeTexture(const std::string& filename);
    void setIconTexture(const std::string& filename);
    void setTypingIconTexture(const std::string& filename);
    // Adds one picture to those already there; it replaces none.
    void setIconsTexture(const std::string& filename, const Rect& clip, uint16_t count);
    // Also empties the list of pictures, so call it before setIconsTexture and not after.
    void setIcons(const std::vector<Icon>& icons);
    std::vector<Icon> getIcons() const;
    // Null until icons or icon pictures are first set. The creature keeps ownership.
    const IconsData* getIconsData() const { return m_icons.get(); }
    // False during the dark half of a blink, so it doesn't tell whether there is a shield texture.
    bool isShowingShieldTexture() const { return m_showShieldTexture; }
    bool isShieldBlinking() const { return m_shieldBlink; }
    void updateShield();

    void addTimedSquare(uint8_t color);
    void hideTimedSquare() { m_showTimedSquare = false; }
    bool isTimedSquareVisible() const { return m_showTimedSquare; }
    const Color& getTimedSquareColor() const { return m_timedSquareColor; }
    void showStaticSquare(const Color& color);
    void hideStaticSquare() { m_showStaticSquare = false; }
    bool isStaticSquareVisible() const { return m_showStaticSquare; }
    const Color& getStaticSquareColor() const { return m_staticSquareColor; }

    void setMountShader(const std::string& name);
    uint8_t getMountShaderId() const { return m_mountShaderId; }
    void setTyping(bool typing) { m_typing = typing; }
    bool getTyping() const { return m_typing; }
    void sendTyping();
    void setText(const std::string& text, const Color& color = Color::white);
    std::string getText();
    // Goes through setText, so the text object stays and just its content is emptied. On a
    // creature without one, this creates it.
    void clearText() { setText("", Color::white); }
    const StaticTextPtr& getStaticText() const { return m_text; }
    // Null detaches the current widget.
    void setWidgetInformation(const UIWidgetPtr& widget);
    const UIWidgetPtr& getWidgetInformation() const { return m_widgetInformation; }

    void attachPaperdoll(const PaperdollPtr& paperdoll);
    // Returns false when no paperdoll has that id.
    bool detachPaperdollById(uint16_t id);
    PaperdollPtr getPaperdollById(uint16_t id);
    void clearPaperdolls();
    // The live list: attaching or detaching a paperdoll while looping over it invalidates the
    // iterators. Loop over a copy if the body can run scripts.
    const std::vector<PaperdollPtr>& getPaperdolls() const { return m_paperdolls; }

    // Calls are counted, so each true needs a matching false before the animation runs again.
    void setDisableWalkAnimation(bool disable);
    bool isDisabledWalkAnimation() const { return m_disableWalkAnimation > 0; }
    void setBounce(uint8_t minHeight, uint8_t maxHeight, uint16_t speed);

    // ---- drawing
    void drawOutfit(const Point& dest, const Color& color);
    void drawOverlayInfo(const MapPosInfo& mapRect, const Point& dest, int flags);
    // Without a view's screen mapping: the rectangle as both widget and source, camera at the map's centre.
    void drawOverlayInfo(const Rect& mapRect, const Point& dest, int flags);
    uint16_t currentAnimationPhase(bool mount = false);

protected:
    // The creature's shared pointer for the callbacks of its timed actions; throws
    // std::bad_weak_ptr when none holds it.
    CreaturePtr self();
    // The displacement the creature is drawn with: its mount's while it rides one.
    Point mountedDisplacement();
    void updateStepDurationCache(uint16_t groundSpeed);
    void drawOutfitLayers(ThingType* type, const Point& dest, const Color& color, uint16_t phase, bool marked,
        bool toFramebuffer);
    int exactSizeOf(int yPattern) const;
    // Takes the pointer by reference, so the member passed in is null afterwards. A null pointer
    // is left as it is.
    template<typename E>
    static void cancelEvent(std::shared_ptr<E>& event);
    void cancelDisappearance();
    // The end of a disappearance that no appearance cancelled.
    void disappear();

    // walking
    bool m_walking{ false };
    Point m_walkOffset;
    Lmc::Direction m_direction{ Lmc::South };
    int64_t m_walkTimer{ 0 };
    TilePtr m_walkingTile;
    // A plain or scheduled event during a step, the cycle while walking in place.
    EventPtr m_walkUpdateEvent;
    ScheduledEventPtr m_walkFinishEvent;
    // A disappearance posted anew while the prepared one still waits in the queue, cancelled.
    EventPtr m_disappearEvent;
    // Declared and not defined here; a shared_ptr member accepts an incomplete type because its
    // deleter is fixed where the object is made.
    class LeaveEvent;
    // Made on the first disappearance and posted again on each later one.
    std::shared_ptr<LeaveEvent> m_leaveEvent;
    uint16_t m_cachedSpeed{ 0 };
    uint16_t m_cachedGroundSpeed{ 0 };
    uint16_t m_stepDuration{ 0 };
    uint16_t m_walkUpdateInterval{ 0 };
    uint16_t m_diagonalStepDuration{ 0 };
    Position m_lastStepToPosition;
    Position m_lastStepFromPosition;
    Position m_oldPosition;
    int64_t m_footStepTimer{ 0 };

    // decorations
    std::vector<PaperdollPtr> m_paperdolls;
    // The creature owns a share of the widget while the map registers the widget to the creature.
    // Go through setWidgetInformation, which keeps both sides in step.
    UIWidgetPtr m_widgetInformation;
    // Made on first use, so a creature without icons costs one pointer.
    std::unique_ptr<IconsData> m_icons;
    TexturePtr m_skullTexture, m_shieldTexture, m_emblemTexture, m_typeTexture, m_iconTexture;
    // Null draws the setup's typing icon.
    TexturePtr m_typingIconTexture;
    // The name's one store: getName reads it back from the cached text.
    CachedText m_name;
    std::string m_nameShader;

    // Assigning it directly would leave m_id, m_patternZ and m_exactSize at the previous look;
    // setOutfit updates them together.
    Outfit m_outfit;
    Light m_light;
    Color m_timedSquareColor{ Color::white };
    Color m_staticSquareColor{ Color::white };
    // Follows the health band in setHealthPercent and stays white until a first health value
    // arrives.
    Color m_informationColor{ Color::white };

    uint8_t m_bounceMinHeight{ 0 };
    uint8_t m_bounceMaxHeight{ 0 };
    uint16_t m_bounceSpeed{ 0 };
    int64_t m_bounceTimer{ 0 };

    int64_t m_jumpTimer{ 0 };
    PointF m_jumpOffset;
    float m_jumpHeight{ 0 };
    float m_jumpDuration{ 0 };
    ScheduledEventPtr m_jumpEvent;

    uint32_t m_creatureId{ 0 };
    uint32_t m_masterId{ 0 };
    uint16_t m_formulaSpeed{ 0 };
    uint16_t m_speed{ 0 };
    uint16_t m_baseSpeed{ 0 };
    // While it is nonzero, setOutfit keeps the walk animation phase, so a change of outfit doesn't
    // reset the legs of a creature walking in place.
    uint16_t m_staticWalkDuration{ 0 };
    uint8_t m_type{ TYPE_NONE };
    uint8_t m_healthPercent{ UNKNOWN_PERCENT };
    uint8_t m_manaPercent{ UNKNOWN_PERCENT };
    // These start at 0, so setting 0 on a new creature is no change and fires no event.
    uint8_t m_skull{ 0 }, m_icon{ 0 }, m_shield{ 0 }, m_emblem{ 0 };
    uint8_t m_walkAnimationPhase{ 0 };
    uint8_t m_walkedPixels{ 0 };
    // 0 means that no size is cached. setOutfit caps the value at 255 to fit the byte, so a size
    // of 300 is kept as 255.
    uint8_t m_exactSize{ 0 };
    // A counter and not a flag: two disabling effects raise it to 2, and when one goes the
    // remaining 1 still holds the animation off.
    uint8_t m_disableWalkAnimation{ 0 };
    // Also 0 after an empty or unknown shader name.
    uint8_t m_mountShaderId{ 0 };
    Lmc::Direction m_pendingTurn{ Lmc::InvalidDirection };
    Lmc::Direction m_lastStepDirection{ Lmc::InvalidDirection };

    bool m_shieldBlink{ false };
    bool m_passable{ false };
    bool m_allowAppearWalk{ false };
    bool m_showTimedSquare{ false };
    bool m_showStaticSquare{ false };
    bool m_cameraFollowing{ false };
    // Starts true, since a creature just built has not been put on the map.
    bool m_removed{ true };
    bool m_drawOutfitColor{ true };
    bool m_showShieldTexture{ true };
    bool m_typing{ false };
    bool m_covered{ false };

    // Null until the first setText; getText returns an empty string until then.
    StaticTextPtr m_text;
    uint8_t m_vocation{ 0 };
};
