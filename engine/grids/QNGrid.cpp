/*
 * Builds and draws the meshes that grid effects deform: a picture is rendered into a texture and
 * then drawn as triangles whose vertices effects may move. QNGridBase owns the texture, grabber
 * and shader; beforeDraw saves the director's projection, switches to a pixel-sized 2D one and
 * calls the grabber's beforeRender, and afterDraw calls afterRender, restores the projection,
 * applies the target's camera and calls the virtual blit. QNGrid3D shares vertices between
 * neighbouring tiles, while QNTiledGrid3D gives every tile four of its own so tiles can separate.
 * Both keep _vertices, which is drawn, beside _originalVertices, the rest shape effects start
 * from, and both cap their size so indices fit a 16-bit GLushort.
 */
#include "engine/grids/QNGrid.h"

#include <cstdio>
#include <new>

#include "engine/base/QNDirector.h"
#include "engine/base/QNNode.h"
#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNGrabber.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/support/QNUtils.h"
#include "engine/support/matrixStack.h"
#include "engine/textures/QNTexture2D.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSException.h"

namespace {

// 16-bit indices reach this many vertices.
constexpr long long kMaxVertices = 65536;

// A grid side as a whole number of tiles; NaN and values below 1 give 0, huge ones are held
// where no mesh could take them anyway.
int side(float v) {
    // Negated so NaN fails as well; 2.7 becomes 2 and 0.5 becomes 0.
    if (!(v >= 1)) return 0;
    // Capping before the conversion keeps int(v) defined for any float.
    return v < 1e6f ? int(v) : 1000000;
}

// Base versions of blit, reuse and calculateVertexPoints throw through this, so a grid type must
// override all three before use.
[[noreturn]] void abstractMethod() { throw NSException("GridBase", "Abstract class needs implementation"); }

// An autoreleased grid, or nullptr; the grid is released again when its initialiser throws.
template <class T, class... Args>
T* makeGrid(Args... args) {
    // Ref takes the only reference; if initWithSize fails the Ref releases the object on return.
    Ref<T> grid = Ref<T>::adopt(new T());
    if (!grid->initWithSize(args...)) return nullptr;
    // The extra retain outlives the local Ref, so the grid survives this scope and the autorelease
    // accounts for it.
    grid->retain();
    return autoreleased(grid.get());
}

}  // namespace

// ======================================================================== QNGridBase

bool QNGridBase::initWithSize(CGSize gridSize, QNTexture2D* texture, bool flippedTexture) {
    // Size is checked through the virtual acceptsGridSize, so the limits of the concrete grid
    // apply before anything is allocated.
    if (!acceptsGridSize(side(gridSize.width), side(gridSize.height))) return false;
    _active = false;
    _reuseGrid = 0;
    _gridSize = gridSize;
    _texture = texture;
    _isTextureFlipped = flippedTexture;
    // A null texture gives a zero step, so every vertex sits at the origin.
    const CGSize size = texture ? texture->contentSize() : CGSizeZero;
    // Size per tile: content 480 x 320 on a 12 x 8 grid gives a step of 40 x 40.
    _step = CGPointMake(size.width / _gridSize.width, size.height / _gridSize.height);
    _grabber = Ref<QNGrabber>::adopt(new QNGrabber());
    _grabber->init();
    // The grabber is bound to this texture; beforeDraw and afterDraw later pass it the same
    // texture.
    _grabber->grab(texture);
    setShaderProgram(QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTexture));
    // Runs last because it reads _step, _texture and _isTextureFlipped set above.
    calculateVertexPoints();
    return true;
}

bool QNGridBase::initWithSize(CGSize gridSize) {
    // Checked first so a rejected size allocates no texture.
    if (!acceptsGridSize(side(gridSize.width), side(gridSize.height))) return false;
    QNDirector* director = QNDirector::sharedDirector();
    const CGSize s = director->winSizeInPixels();
    const auto w = uint32_t(s.width), h = uint32_t(s.height);
    if (w == 0 || h == 0) {
        QNLog("quarnel: %s: no window to grab", className().c_str());
        return false;
    }
    // Texture sides are rounded up to powers of two, e.g. 480 x 320 becomes 512 x 512; s still
    // records the part in use.
    const uint32_t potWide = nextPowerOfTwo(w), potHigh = nextPowerOfTwo(h);
    // RGB565 is used only when the view exists and reports that format; otherwise 4 bytes per
    // pixel of RGBA8888.
    const bool rgb565 = director->view() && director->view()->pixelFormat() == kEAGLColorFormatRGB565;
    const size_t bpp = rgb565 ? 2 : 4;
    const QNTexture2DPixelFormat format = rgb565 ? kQNTexture2DPixelFormat_RGB565 : kQNTexture2DPixelFormat_RGBA8888;
    Ref<QNTexture2D> texture;
    try {
        // A zeroed buffer of potWide x potHigh x bpp bytes; an allocation that cannot be met
        // throws bad_alloc, caught below.
        std::vector<unsigned char> data(size_t(potWide) * potHigh * bpp, 0);
        texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
        if (!texture->initWithData(data.data(), format, potWide, potHigh, s)) {
            QNLog("quarnel: %s: could not make the grab texture", className().c_str());
            return false;
        }
    } catch (const std::bad_alloc&) {
        QNLog("quarnel: %s: not enough memory for the grab texture", className().c_str());
        return false;
    }
    return initWithSize(gridSize, texture, false);
}

QNGridBase::QNGridBase() = default;
QNGridBase::~QNGridBase() = default;

std::string QNGridBase::description() const {
    char buf[160];
    // snprintf truncates anything past 159 characters, so a long class name cannot overrun buf.
    std::snprintf(buf, sizeof buf, "<%s = %p | Dimensions = %ldx%ld>", className().c_str(),
                  static_cast<const void*>(this), long(_gridSize.width), long(_gridSize.height));
    return buf;
}

bool QNGridBase::acceptsGridSize(int gx, int gy) const {
    // Every grid type needs at least one tile each way; subclasses call this before checking their
    // own limit.
    if (gx >= 1 && gy >= 1) return true;
    QNLog("quarnel: %s: grid size %dx%d has no tiles", className().c_str(), gx, gy);
    return false;
}

void QNGridBase::setActive(bool active) {
    _active = active;
    // Re-setting the director's own projection puts its matrices back in force once the grid stops
    // drawing.
    if (!active) {
        QNDirector* director = QNDirector::sharedDirector();
        director->setProjection(director->projection());
    }
}

void QNGridBase::setTexture(QNTexture2D* texture) { _texture = texture; }
void QNGridBase::setGrabber(QNGrabber* grabber) { _grabber = grabber; }
void QNGridBase::setShaderProgram(QNGLProgram* program) { _shaderProgram = program; }

void QNGridBase::setIsTextureFlipped(bool flipped) {
    // Recalculating rewrites both the current and the original vertices, discarding any effect
    // offsets, so it runs only on a real change.
    if (_isTextureFlipped == flipped) return;
    _isTextureFlipped = flipped;
    calculateVertexPoints();
}

void QNGridBase::set2DProjection() {
    const CGSize size = QNDirector::sharedDirector()->winSizeInPixels();
    const float s = globalContentScale;
    // The pixel size times the scale once more: with the texture coordinates taken from point
    // positions, a point of the node has to land on one pixel of the texture.
    glViewport(0, 0, GLsizei(size.width * s), GLsizei(size.height * s));
    // The projection becomes an orthographic box over the scaled size with depth -1 to 1 and the
    // model-view is reset, so vertex coordinates map straight to pixels.
    setMatrixMode(QN_GL_PROJECTION);
    loadIdentityMatrix();
    mxMat4 ortho;
    matrixOrtho(&ortho, 0, size.width * s, 0, size.height * s, -1, 1);
    multiplyCurrentMatrix(&ortho);
    setMatrixMode(QN_GL_MODELVIEW);
    loadIdentityMatrix();
    glCacheProjectionChanged();
}

void QNGridBase::beforeDraw() {
    // Saved before set2DProjection replaces it; afterDraw restores exactly this value.
    _directorProjection = QNDirector::sharedDirector()->projection();
    set2DProjection();
    // Each grabber call here and in afterDraw is skipped when no grabber is set.
    if (_grabber) _grabber->beforeRender(_texture);
}

void QNGridBase::afterDraw(QNNode* target) {
    if (_grabber) _grabber->afterRender(_texture);
    // The grabber is finished before the projection is restored, reversing the order of
    // beforeDraw.
    QNDirector::sharedDirector()->setProjection(_directorProjection);
    if (target) {
        QNCamera* camera = target->camera();
        // A dirty camera is applied around the anchor point: translate there, locate, translate
        // back, so the view pivots on the anchor rather than the origin.
        if (camera->dirty()) {
            const CGPoint offset = target->anchorPointInPoints();
            translateCurrentMatrix(offset.x, offset.y, 0);
            camera->locate();
            translateCurrentMatrix(-offset.x, -offset.y, 0);
        }
    }
    // With no texture, texture name 0 is bound.
    glCacheBindTexture(_texture ? _texture->name() : 0);
    // blit is virtual and draws whichever mesh the concrete grid built.
    blit();
}

void QNGridBase::blit() { abstractMethod(); }
void QNGridBase::reuse() { abstractMethod(); }
void QNGridBase::calculateVertexPoints() { abstractMethod(); }

_qnTex2F QNGridBase::texCoordFor(float x, float y) const {
    // A null texture maps every point to (0, 0).
    if (!_texture) return {0, 0};
    const float w = float(_texture->pixelsWide()), h = float(_texture->pixelsHigh());
    // Flipping mirrors y within the content height, not the power-of-two height.
    const float ty = _isTextureFlipped ? _texture->contentSizeInPixels().height - y : y;
    // Dividing by the full texture size keeps the content in part of [0, 1]: x 480 on a 512-wide
    // texture gives u 0.9375; flipped, y 0 with content height 320 on 512 high gives v 0.625.
    return {x / w, ty / h};
}

void QNGridBase::drawMesh(const float* vertices, const float* texCoords, const GLushort* indices, GLsizei count) {
    // No program or no indices means no draw and no counted draw call.
    if (!_shaderProgram || count == 0) return;
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_Position | kQNVertexAttribFlag_TexCoords);
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins();
    glVertexAttribPointer(kQNVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, 0, vertices);
    glVertexAttribPointer(kQNVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    // count is the number of indices; every three make one triangle.
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices);
    drawCallsThisFrame++;
}

// ======================================================================== QNGrid3D

QNGrid3D* QNGrid3D::gridWithSize(CGSize gridSize, QNTexture2D* texture, bool flippedTexture) {
    return makeGrid<QNGrid3D>(gridSize, texture, flippedTexture);
}

QNGrid3D* QNGrid3D::gridWithSize(CGSize gridSize) { return makeGrid<QNGrid3D>(gridSize); }

bool QNGrid3D::acceptsGridSize(int gx, int gy) const {
    if (!QNGridBase::acceptsGridSize(gx, gy)) return false;
    // Computed in 64 bits; 255 x 255 needs 256 x 256 = 65536 vertices and passes, 256 x 255 needs
    // 65792 and fails.
    const long long vertices = (long long)(gx + 1) * (gy + 1);
    if (vertices <= kMaxVertices) return true;
    QNLog("quarnel: %s: grid size %dx%d needs %lld vertices, more than %lld", className().c_str(), gx, gy, vertices,
          kMaxVertices);
    return false;
}

void QNGrid3D::calculateVertexPoints() {
    const int w = gx(), h = gy();
    // Shared vertices: (w + 1) x (h + 1) points of three floats and two texture coordinates each,
    // plus six indices per tile.
    const size_t points = size_t(w + 1) * size_t(h + 1);
    _vertices.assign(points * 3, 0.0f);
    _texCoordinates.assign(points * 2, 0.0f);
    _indices.assign(size_t(w) * size_t(h) * 6, 0);

    for (int i = 0; i <= w; ++i) {
        for (int j = 0; j <= h; ++j) {
            // Vertex (i, j) is number i x (h + 1) + j, the same layout indexOf uses.
            const size_t n = size_t(i) * (h + 1) + j;
            const float x = float(i) * _step.x, y = float(j) * _step.y;
            _vertices[n * 3] = x;
            _vertices[n * 3 + 1] = y;
            _vertices[n * 3 + 2] = 0;
            const _qnTex2F tc = texCoordFor(x, y);
            _texCoordinates[n * 2] = tc.u;
            _texCoordinates[n * 2 + 1] = tc.v;
        }
    }
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < h; ++j) {
            // p, q, r, s are the tile's corners (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1);
            // the triangles p-q-s and q-r-s cover it.
            const auto p = GLushort(i * (h + 1) + j);
            const auto q = GLushort((i + 1) * (h + 1) + j);
            const auto r = GLushort((i + 1) * (h + 1) + j + 1);
            const auto s = GLushort(i * (h + 1) + j + 1);
            // Index blocks go row by row (i + w x j) while vertices go column by column; only the
            // order of the triangles differs.
            GLushort* idx = &_indices[(size_t(i) + size_t(w) * j) * 6];
            idx[0] = p;
            idx[1] = q;
            idx[2] = s;
            idx[3] = q;
            idx[4] = r;
            idx[5] = s;
        }
    }
    // The rest shape every effect reads through originalVertex.
    _originalVertices = _vertices;
}

void QNGrid3D::blit() {
    drawMesh(_vertices.data(), _texCoordinates.data(), _indices.data(), GLsizei(_indices.size()));
}

void QNGrid3D::reuse() {
    // Only while _reuseGrid is positive: the current shape becomes the new rest shape, so a
    // following effect starts where this one ended, and the count drops by one.
    if (_reuseGrid <= 0) return;
    _originalVertices = _vertices;
    --_reuseGrid;
}

long QNGrid3D::indexOf(CGPoint pos) const {
    // Vertex positions include the far edge, 0..gx and 0..gy; anything else, NaN included, gives
    // -1.
    if (!(pos.x >= 0 && pos.y >= 0 && pos.x <= float(gx()) && pos.y <= float(gy()))) return -1;
    // With gy 4, vertex (2, 3) starts at float (3 + 2 x 5) x 3 = 39.
    const long index = long((pos.y + pos.x * float(gy() + 1)) * 3);
    // -1 also when the vertices have not been built; vertex then returns zero and setVertex does
    // nothing.
    return index + 3 <= long(_vertices.size()) ? index : -1;
}

_qnVertex3F QNGrid3D::vertex(CGPoint pos) const {
    const long i = indexOf(pos);
    if (i < 0) return {0, 0, 0};
    return {_vertices[i], _vertices[i + 1], _vertices[i + 2]};
}

_qnVertex3F QNGrid3D::originalVertex(CGPoint pos) const {
    const long i = indexOf(pos);
    // Checks the original array's own size as well, since it is a separate vector.
    if (i < 0 || i + 3 > long(_originalVertices.size())) return {0, 0, 0};
    return {_originalVertices[i], _originalVertices[i + 1], _originalVertices[i + 2]};
}

void QNGrid3D::setVertex(CGPoint pos, _qnVertex3F vertex) {
    const long i = indexOf(pos);
    if (i < 0) return;
    _vertices[i] = vertex.x;
    _vertices[i + 1] = vertex.y;
    _vertices[i + 2] = vertex.z;
}

// ======================================================================== QNTiledGrid3D

QNTiledGrid3D* QNTiledGrid3D::gridWithSize(CGSize gridSize, QNTexture2D* texture, bool flippedTexture) {
    return makeGrid<QNTiledGrid3D>(gridSize, texture, flippedTexture);
}

QNTiledGrid3D* QNTiledGrid3D::gridWithSize(CGSize gridSize) { return makeGrid<QNTiledGrid3D>(gridSize); }

bool QNTiledGrid3D::acceptsGridSize(int gx, int gy) const {
    if (!QNGridBase::acceptsGridSize(gx, gy)) return false;
    const long long tiles = (long long)gx * gy;
    // Four vertices per tile allow at most 16384 tiles, e.g. 128 x 128; tileCount in the tile
    // effects uses the same limit.
    if (tiles * 4 <= kMaxVertices) return true;
    QNLog("quarnel: %s: grid size %dx%d has %lld tiles, more than %lld", className().c_str(), gx, gy, tiles,
          kMaxVertices / 4);
    return false;
}

void QNTiledGrid3D::calculateVertexPoints() {
    const int w = gx(), h = gy();
    // Each tile owns four vertices (12 floats, 8 texture coordinates) so it can move apart from
    // its neighbours; tile (i, j) is number i x h + j.
    const size_t tiles = size_t(w) * size_t(h);
    _vertices.assign(tiles * 12, 0.0f);
    _texCoordinates.assign(tiles * 8, 0.0f);
    _indices.assign(tiles * 6, 0);

    size_t n = 0;
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < h; ++j, ++n) {
            const float x1 = float(i) * _step.x, x2 = x1 + _step.x;
            const float y1 = float(j) * _step.y, y2 = y1 + _step.y;
            // Corner order bottom-left, bottom-right, top-left, top-right, the order quadAt and
            // setTile use for bl, br, tl, tr.
            const float corners[4][2] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}};
            for (int c = 0; c < 4; ++c) {
                _vertices[n * 12 + c * 3] = corners[c][0];
                _vertices[n * 12 + c * 3 + 1] = corners[c][1];
                _vertices[n * 12 + c * 3 + 2] = 0;
                const _qnTex2F tc = texCoordFor(corners[c][0], corners[c][1]);
                _texCoordinates[n * 8 + c * 2] = tc.u;
                _texCoordinates[n * 8 + c * 2 + 1] = tc.v;
            }
        }
    }
    for (size_t t = 0; t < tiles; ++t) {
        // The size check keeps 4 x tiles within 65536, so base and base + 3 fit in a GLushort.
        const auto base = GLushort(t * 4);
        GLushort* idx = &_indices[t * 6];
        // Triangles (0, 1, 2) and (1, 2, 3) of the tile's own corners.
        idx[0] = base;
        idx[1] = GLushort(base + 1);
        idx[2] = GLushort(base + 2);
        idx[3] = GLushort(base + 1);
        idx[4] = GLushort(base + 2);
        idx[5] = GLushort(base + 3);
    }
    _originalVertices = _vertices;
}

void QNTiledGrid3D::blit() {
    drawMesh(_vertices.data(), _texCoordinates.data(), _indices.data(), GLsizei(_indices.size()));
}

void QNTiledGrid3D::reuse() {
    if (_reuseGrid <= 0) return;
    _originalVertices = _vertices;
    --_reuseGrid;
}

long QNTiledGrid3D::indexOf(CGPoint pos) const {
    // Unlike vertex positions, tile positions stop before gx and gy.
    if (!(pos.x >= 0 && pos.y >= 0 && pos.x < float(gx()) && pos.y < float(gy()))) return -1;
    // With gy 4, tile (2, 3) starts at float (3 + 2 x 4) x 12 = 132.
    const long index = long((pos.y + pos.x * float(gy())) * 12);
    return index + 12 <= long(_vertices.size()) ? index : -1;
}

namespace {
_qnQuad3 quadAt(const std::vector<float>& v, long i) {
    _qnQuad3 q{};
    // An invalid index gives an all-zero quad, which setTile would write as a collapsed tile.
    if (i < 0 || i + 12 > long(v.size())) return q;
    q.bl = {v[i], v[i + 1], v[i + 2]};
    q.br = {v[i + 3], v[i + 4], v[i + 5]};
    q.tl = {v[i + 6], v[i + 7], v[i + 8]};
    q.tr = {v[i + 9], v[i + 10], v[i + 11]};
    return q;
}
}  // namespace

void QNTiledGrid3D::setTile(CGPoint pos, const _qnQuad3& coords) {
    const long i = indexOf(pos);
    // Positions outside the grid are ignored.
    if (i < 0) return;
    const _qnVertex3F corners[4] = {coords.bl, coords.br, coords.tl, coords.tr};
    for (int c = 0; c < 4; ++c) {
        _vertices[i + c * 3] = corners[c].x;
        _vertices[i + c * 3 + 1] = corners[c].y;
        _vertices[i + c * 3 + 2] = corners[c].z;
    }
}

// Reads the rest shape, which only calculateVertexPoints and reuse replace.
_qnQuad3 QNTiledGrid3D::originalTile(CGPoint pos) const { return quadAt(_originalVertices, indexOf(pos)); }

_qnQuad3 QNTiledGrid3D::tile(CGPoint pos) const { return quadAt(_vertices, indexOf(pos)); }
