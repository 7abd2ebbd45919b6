#pragma once
// Grids let an effect deform the picture of a node. While a node's grid is active, the node's
// visit draws into the grid's texture (beforeDraw) and the grid then draws that texture back to the
// screen through a mesh of vertices (afterDraw), which grid actions move each frame.
// QNGrid3D shares its vertices between neighbouring tiles, for smooth distortions; QNTiledGrid3D
// gives every tile its own four corners, so tiles can come apart.
//
// Mesh coordinates are in points; one point of the node lands on one pixel of the grab texture
// (set2DProjection), so on a display of content scale s the mesh samples the lower-left 1/s of it.
#include <GLES2/gl2.h>

#include <string>
#include <vector>

#include "engine/base/QNTypes.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class QNGLProgram;
class QNGrabber;
class QNNode;
class QNTexture2D;

// The four corners of one tile of a tiled grid.
struct _qnQuad3 {
    _qnVertex3F bl, br, tl, tr;
};

class QNGridBase : public NSObject {
public:
    QNGridBase();
    // Inactive, over the given texture; step = texture size in points / grid size. Fails (logged)
    // for a grid size the mesh cannot hold. Throws NSException "Frame Grabber" when the texture
    // cannot be drawn into.
    virtual bool initWithSize(CGSize gridSize, QNTexture2D* texture, bool flippedTexture);
    // Over a new zeroed texture of the window's size (power-of-two sides, the GL view's colour
    // depth). Fails when that texture cannot be made.
    bool initWithSize(CGSize gridSize);
    std::string description() const override;

    bool active() const { return _active; }
    // Turning it off also puts the director's projection back, whatever the old state.
    void setActive(bool active);
    int reuseGrid() const { return _reuseGrid; }
    void setReuseGrid(int reuseGrid) { _reuseGrid = reuseGrid; }
    CGSize gridSize() const { return _gridSize; }
    QNTexture2D* texture() const { return _texture; }
    void setTexture(QNTexture2D* texture);
    CGPoint step() const { return _step; }
    void setStep(CGPoint step) { _step = step; }
    QNGrabber* grabber() const { return _grabber; }
    void setGrabber(QNGrabber* grabber);
    bool isTextureFlipped() const { return _isTextureFlipped; }
    // A change recomputes the mesh.
    void setIsTextureFlipped(bool flipped);
    QNGLProgram* shaderProgram() const { return _shaderProgram; }
    void setShaderProgram(QNGLProgram* program);

    // A viewport and orthographic projection that put one point of node space on one pixel of
    // the texture.
    void set2DProjection();
    // Redirects drawing into the texture (cleared to transparent black).
    void beforeDraw();
    // Back to the screen and the director's projection; draws the texture through the mesh.
    void afterDraw(QNNode* target);

    // The base throws NSException "GridBase" from these three.
    virtual void blit();
    // While reuseGrid > 0: the current mesh becomes the rest shape, and the counter drops by one.
    virtual void reuse();
    virtual void calculateVertexPoints();

protected:
    ~QNGridBase() override;
    // Tile counts the mesh can hold (16-bit indices); logs why not.
    virtual bool acceptsGridSize(int gx, int gy) const;
    int gx() const { return int(_gridSize.width); }
    int gy() const { return int(_gridSize.height); }
    // The texture coordinate of a mesh point in points.
    _qnTex2F texCoordFor(float x, float y) const;
    void drawMesh(const float* vertices, const float* texCoords, const GLushort* indices, GLsizei count);

    bool _active = false;
    int _reuseGrid = 0;
    CGSize _gridSize{};
    Ref<QNTexture2D> _texture;
    CGPoint _step{};
    Ref<QNGrabber> _grabber;
    bool _isTextureFlipped = false;
    Ref<QNGLProgram> _shaderProgram;
    int _directorProjection = 0;
};

class QNGrid3D : public QNGridBase {
public:
    static QNGrid3D* gridWithSize(CGSize gridSize, QNTexture2D* texture, bool flippedTexture);
    static QNGrid3D* gridWithSize(CGSize gridSize);

    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

    // Grid point (i, j), 0 <= i <= width, 0 <= j <= height. Outside points read (0, 0, 0) and
    // writes to them are dropped.
    _qnVertex3F vertex(CGPoint pos) const;
    _qnVertex3F originalVertex(CGPoint pos) const;
    void setVertex(CGPoint pos, _qnVertex3F vertex);

    // The flat buffers, for drawing and inspection.
    const std::vector<float>& vertices() const { return _vertices; }
    const std::vector<float>& originalVertices() const { return _originalVertices; }
    const std::vector<float>& texCoordinates() const { return _texCoordinates; }
    const std::vector<GLushort>& indices() const { return _indices; }

protected:
    bool acceptsGridSize(int gx, int gy) const override;
    // The float index of a grid point, or -1 outside the grid.
    long indexOf(CGPoint pos) const;

    std::vector<float> _texCoordinates;
    std::vector<float> _vertices;
    std::vector<float> _originalVertices;
    std::vector<GLushort> _indices;
};

class QNTiledGrid3D : public QNGridBase {
public:
    static QNTiledGrid3D* gridWithSize(CGSize gridSize, QNTexture2D* texture, bool flippedTexture);
    static QNTiledGrid3D* gridWithSize(CGSize gridSize);

    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

    // Tile (i, j), 0 <= i < width, 0 <= j < height. Outside tiles read all zero and writes to them
    // are dropped.
    void setTile(CGPoint pos, const _qnQuad3& coords);
    _qnQuad3 originalTile(CGPoint pos) const;
    _qnQuad3 tile(CGPoint pos) const;

    const std::vector<float>& vertices() const { return _vertices; }
    const std::vector<float>& originalVertices() const { return _originalVertices; }
    const std::vector<float>& texCoordinates() const { return _texCoordinates; }
    const std::vector<GLushort>& indices() const { return _indices; }

protected:
    bool acceptsGridSize(int gx, int gy) const override;
    // The float index of a tile, or -1 outside the grid.
    long indexOf(CGPoint pos) const;

    std::vector<float> _texCoordinates;
    std::vector<float> _vertices;
    std::vector<float> _originalVertices;
    std::vector<GLushort> _indices;
};
