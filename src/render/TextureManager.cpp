/*
 * Turns host or device images into GPU texture objects cached by name, keeps three 1x1 fallback
 * textures for missing inputs and loads the definition's bundled resource textures. createTexture
 * tries, in order, a zero-copy pitch view over device memory, an in-place view of large host
 * images on the CPU backend, and otherwise a copy into a float4 array. refreshTexture is the
 * per-render entry point: it decides whether a cached entry is rebuilt, updated in place or copied
 * afresh. One non-recursive mutex guards the cache and the default-texture state, so callers that
 * go on to createTexture or updateTextureData hold it only around their own lookups.
 */
#include "render/TextureManager.h"

#include <cstring>

#include "log/PluginLog.h"
#include "render/GpuObjects.h"

const EmbeddedResource* findEmbeddedResource(const std::string& key) {
    // The library embeds no resource textures; definitions that declare some render without them.
    static const EmbeddedResource* const table[] = {nullptr};
    // Null slots are skipped, so with the table shown every lookup returns null and
    // loadBundledResources reports each declared resource as not found.
    for (const EmbeddedResource* resource : table) {
        if (resource && key == resource->key) return resource;
    }
    return nullptr;
}

namespace {

// Only labels log lines: any kind other than device-to-device is reported as host-to-device.
const char* kindName(GpuMemcpyKind kind) {
    return kind == GpuMemcpyDeviceToDevice ? "DeviceToDevice" : "HostToDevice";
}

// "nearest" gives 1, which loadBundledResources turns into point filtering; any other text,
// including an empty or unknown one, gives 0 and linear filtering.
int samplerCode(const std::string& sampler) {
    return sampler == "nearest" ? 1 : 0;
}

// "clamp" is 0 and "repeat" is 1; any other text is 2, which loadBundledResources maps to mirror
// addressing.
int wrapCode(const std::string& wrap) {
    if (wrap == "clamp") return 0;
    if (wrap == "repeat") return 1;
    return 2;
}

}  // namespace

// The runtime is held by reference and must outlive the manager; zeroCopy allows textures that
// view the source memory instead of copying it.
TextureManager::TextureManager(GpuRuntime& gpu, bool zeroCopy) : gpu_(gpu), zeroCopy_(zeroCopy) {}

// Cached and default textures go first, then the bundled resources, which cleanupTextures leaves
// alone.
TextureManager::~TextureManager() {
    cleanupTextures();
    releaseBundledResources();
}

// A failed query counts as host memory. getLastError runs on both paths so the query's error
// status does not reach later checks. Only the device type answers true: managed or registered
// host memory takes the host-to-device copy path.
bool TextureManager::isDeviceMemory(const void* pixels, bool logDetection, const std::string& name) {
    GpuPointerAttributes attributes;
    const GpuError error = gpu_.pointerGetAttributes(&attributes, pixels);
    if (error != GpuErr::Success) {
        if (logDetection) {
            VLOG_DEBUG("cudaPointerGetAttributes failed (assuming host memory): %s",
                       gpu_.getErrorString(error));
        }
        gpu_.getLastError();
        return false;
    }
    if (logDetection) {
        VLOG_DEBUG("Memory detection for '%s': type=%d (0=unregistered, 1=host, 2=device, 3=managed)",
                   name.c_str(), static_cast<int>(attributes.type));
    }
    gpu_.getLastError();
    return attributes.type == GpuMemoryTypeDevice;
}

// Only entries of the "cuda" platform hold objects released here. A linear entry's texture views
// memory it does not own, so only non-linear entries free an array. createTexture calls this with
// the lock already held.
void TextureManager::releaseEntry(TextureEntry& entry) {
    if (entry.platform != "cuda") return;
    if (entry.texture) gpu_.destroyTextureObject(entry.texture);
    if (!entry.linear && entry.array) gpu_.freeArray(entry.array);
    releaseHostView(entry);
    entry.texture = 0;
    entry.array = nullptr;
}

// Undoes the registration made by viewHostImage. A failed unregister is cleared and ignored, and
// the flag is reset either way, so a second call does nothing.
void TextureManager::releaseHostView(TextureEntry& entry) {
    if (!entry.hostView) return;
    if (gpu_.hostUnregister(const_cast<void*>(entry.sourcePointer)) != GpuErr::Success) gpu_.getLastError();
    entry.hostView = false;
}

bool TextureManager::viewHostImage(const std::string& name, TextureEntry& entry, int pitchBytes) {
    // The CPU backend reads host memory where it lies: the kernels sample the host's own rows
    // instead of a copy, which would double the memory of every input and copy it each render.
    // The view needs rows and a start the texture unit takes (32-byte aligned), else it is a copy.
    // Small images are copied: the saving is in frame-sized ones.
    constexpr std::size_t kSmallestViewed = std::size_t(4) << 20;
    // Only when zero-copy is enabled and the runtime is the host backend; otherwise the caller
    // copies.
    if (!zeroCopy_ || gpu_.kind() != GpuBackendKind::Host) return false;
    void* pixels = const_cast<void*>(entry.sourcePointer);
    const std::size_t bytes = static_cast<std::size_t>(pitchBytes) * static_cast<std::size_t>(entry.height);
    // Example: a pitch of 30720 bytes over 1080 rows is 33,177,600 bytes, above the 4,194,304-byte
    // threshold, so it is viewed; 4096 bytes over 256 rows is 1,048,576 bytes, so it is copied.
    if (bytes < kSmallestViewed) return false;
    // Registration must succeed before the view is built. If the view then fails, the registration
    // is undone, so a false return leaves no half-made entry and createTexture falls through to
    // the array copy.
    if (gpu_.hostRegister(pixels, bytes, 0) != GpuErr::Success) {
        gpu_.getLastError();
        return false;
    }
    if (createPitchTexture(gpu_, pixels, entry.width, entry.height, static_cast<std::size_t>(pitchBytes),
                           &entry.texture) != GpuErr::Success) {
        gpu_.getLastError();
        gpu_.hostUnregister(pixels);
        gpu_.getLastError();
        entry.texture = 0;
        return false;
    }
    VLOG_DEBUG("Viewing host memory of '%s' in place (CPU backend, pitch=%d)", name.c_str(), pitchBytes);
    // linear tells release code there is no array to free; hostView tells it there is a
    // registration to undo.
    entry.linear = entry.hostView = true;
    return true;
}

// Any entry of the same name is released before validation, so a call that fails, even on invalid
// input, leaves the name uncached.
bool TextureManager::createTexture(const std::string& name, int width, int height, const void* pixels,
                                   int pitchBytes) {
    std::lock_guard<std::mutex> lock(textureMutex_);
    VLOG_DEBUG("createTexture: %s (%dx%d, pitch=%d bytes)", name.c_str(), width, height, pitchBytes);
    auto existing = textureCache_.find(name);
    if (existing != textureCache_.end()) {
        releaseEntry(existing->second);
        textureCache_.erase(existing);
    }
    // The pitch must hold at least one packed row: width times kBytesPerPixel bytes, so a
    // 1920-wide image rejects any smaller pitch.
    if (!pixels || width <= 0 || height <= 0 || pitchBytes < width * static_cast<int>(kBytesPerPixel)) {
        VLOG_ERROR("createTexture: invalid image for '%s' (%p, %dx%d, pitch=%d bytes)", name.c_str(), pixels,
                   width, height, pitchBytes);
        return false;
    }

    const bool device = isDeviceMemory(pixels, true, name);
    TextureEntry entry;
    entry.sourcePointer = pixels;
    entry.width = width;
    entry.height = height;

    // If the pitch view over device memory fails, the texture is cleared and the array copy below
    // takes over.
    if (device && zeroCopy_) {
        VLOG_DEBUG("Creating ZERO-COPY pitch2D texture for '%s' (device memory, pitch=%d)", name.c_str(),
                   pitchBytes);
        const GpuError error = createPitchTexture(gpu_, const_cast<void*>(pixels), width, height,
                                                  static_cast<std::size_t>(pitchBytes), &entry.texture);
        if (error != GpuErr::Success) {
            VLOG_DEBUG("Zero-copy pitch2D failed (%s), falling back to cudaArray copy",
                       gpu_.getErrorString(error));
            gpu_.getLastError();
            entry.texture = 0;
        } else {
            entry.linear = true;
        }
    }

    // For host memory this does nothing unless viewHostImage's backend and size conditions hold.
    if (!device && !entry.linear) viewHostImage(name, entry, pitchBytes);

    if (!entry.linear) {
        VLOG_DEBUG("Creating cudaArray texture for '%s' (%s memory)", name.c_str(),
                   device ? "device" : "host");
        // The array is exactly width by height. The copy reads packed rows of width times
        // kBytesPerPixel bytes at a stride of pitchBytes, so row padding in the source is dropped.
        GpuError error = mallocFloat4Array(gpu_, &entry.array, width, height, GpuArrayDefault);
        if (error != GpuErr::Success) {
            gpu_.getLastError();
            VLOG_ERROR("cudaMallocArray failed: %s", gpu_.getErrorString(error));
            return false;
        }
        const GpuMemcpyKind kind = device ? GpuMemcpyDeviceToDevice : GpuMemcpyHostToDevice;
        // Clears any earlier sticky error, so an error reported after the copy belongs to the
        // copy.
        const GpuError stale = gpu_.getLastError();
        if (stale != GpuErr::Success) {
            VLOG_DEBUG("Cleared stale CUDA error before texture copy (%s): %s", name.c_str(),
                       gpu_.getErrorString(stale));
        }
        // Device copies use deviceCopyStream_ and host copies the null stream. Synchronizing means
        // the array holds the pixels once createTexture returns; an error from either the copy or
        // the wait fails the call.
        const GpuStream stream = device ? deviceCopyStream_ : nullptr;
        error = gpu_.memcpy2DToArrayAsync(entry.array, 0, 0, pixels, static_cast<std::size_t>(pitchBytes),
                                          static_cast<std::size_t>(width) * kBytesPerPixel,
                                          static_cast<std::size_t>(height), kind, stream);
        if (error == GpuErr::Success) error = gpu_.streamSynchronize(stream);
        if (error != GpuErr::Success) {
            gpu_.getLastError();
            VLOG_ERROR("cudaMemcpy2DToArrayAsync failed (%s): %s", kindName(kind),
                       gpu_.getErrorString(error));
            // Nothing is cached on failure, and the previous entry was already removed above.
            gpu_.freeArray(entry.array);
            return false;
        }
        VLOG_DEBUG("✅ cudaArray texture created (copied %d bytes using %s)", width * height * 16,
                   kindName(kind));
        error = createArrayTexture(gpu_, entry.array, &entry.texture);
        if (error != GpuErr::Success) {
            gpu_.getLastError();
            VLOG_ERROR("cudaCreateTextureObject failed: %s", gpu_.getErrorString(error));
            gpu_.freeArray(entry.array);
            return false;
        }
    }
    // Reached only on success; the map stores its own copy of the entry.
    textureCache_[name] = entry;
    VLOG_DEBUG("Texture cached for '%s' (linear=%d)", name.c_str(), entry.linear ? 1 : 0);
    return true;
}

// Refreshes an existing entry's pixels without reallocating. Sizes come from the cached entry, so
// the caller must already have matched the dimensions, as refreshTexture does. Entries of the
// "metal" platform fail quietly; any other platform is logged.
bool TextureManager::updateTextureData(const std::string& name, const void* pixels, int pitchBytes) {
    std::lock_guard<std::mutex> lock(textureMutex_);
    auto found = textureCache_.find(name);
    if (found == textureCache_.end()) {
        VLOG_ERROR("No cached texture found for %s", name.c_str());
        return false;
    }
    VLOG_DEBUG("updateTextureData: %s (pitch=%d bytes)", name.c_str(), pitchBytes);
    TextureEntry& entry = found->second;
    if (entry.platform != "cuda") {
        if (entry.platform != "metal") VLOG_ERROR("Platform %s not implemented yet", entry.platform.c_str());
        return false;
    }
    if (!pixels || pitchBytes < entry.width * static_cast<int>(kBytesPerPixel)) {
        VLOG_ERROR("updateTextureData: invalid image for '%s' (%p, pitch=%d bytes)", name.c_str(), pixels,
                   pitchBytes);
        return false;
    }
    // A linear entry copies nothing: the view is rebuilt over the given pointer. If that fails,
    // the entry stays cached with texture 0 and refreshTexture falls back to createTexture.
    if (entry.linear) {
        VLOG_DEBUG("Updating zero-copy pitch2D texture for '%s' (recreating view)", name.c_str());
        if (entry.texture) gpu_.destroyTextureObject(entry.texture);
        entry.texture = 0;
        GpuTextureObject texture = 0;
        const GpuError error = createPitchTexture(gpu_, const_cast<void*>(pixels), entry.width, entry.height,
                                                  static_cast<std::size_t>(pitchBytes), &texture);
        if (error != GpuErr::Success) {
            gpu_.getLastError();
            VLOG_ERROR("cudaCreateTextureObject (pitch2D update) failed: %s", gpu_.getErrorString(error));
            return false;
        }
        entry.texture = texture;
        VLOG_DEBUG("✅ Zero-copy pitch2D texture view updated (no copy performed!)");
        return true;
    }

    // The memory kind is probed again on every update, so the host may switch between device and
    // host buffers from one render to the next.
    const bool device = isDeviceMemory(pixels, false, name);
    const GpuMemcpyKind kind = device ? GpuMemcpyDeviceToDevice : GpuMemcpyHostToDevice;
    const GpuStream stream = device ? deviceCopyStream_ : nullptr;
    VLOG_DEBUG("Updating cudaArray texture for '%s' (copying from %s)", name.c_str(),
               device ? "device" : "host");
    const GpuError stale = gpu_.getLastError();
    if (stale != GpuErr::Success) {
        VLOG_DEBUG("Cleared stale CUDA error before texture update (%s): %s", name.c_str(),
                   gpu_.getErrorString(stale));
    }
    GpuError error =
        gpu_.memcpy2DToArrayAsync(entry.array, 0, 0, pixels, static_cast<std::size_t>(pitchBytes),
                                  static_cast<std::size_t>(entry.width) * kBytesPerPixel,
                                  static_cast<std::size_t>(entry.height), kind, stream);
    if (error == GpuErr::Success) error = gpu_.streamSynchronize(stream);
    if (error != GpuErr::Success) {
        gpu_.getLastError();
        VLOG_ERROR("cudaMemcpy2DToArrayAsync failed (%s): %s", kindName(kind), gpu_.getErrorString(error));
        return false;
    }
    VLOG_DEBUG("✅ cudaArray texture updated (copied %d bytes using %s)", entry.width * entry.height * 16,
               kindName(kind));
    return true;
}

// Probes the memory kind and takes a copy of the cached entry under the lock, then releases the
// lock. createTexture and updateTextureData lock the same non-recursive mutex, so holding it here
// would deadlock.
GpuTextureObject TextureManager::refreshTexture(const std::string& name, int width, int height,
                                                const void* pixels, int pitchBytes, bool isMatte) {
    GpuPointerAttributes attributes;
    const bool device = gpu_.pointerGetAttributes(&attributes, pixels) == GpuErr::Success &&
                        attributes.type == GpuMemoryTypeDevice;
    gpu_.getLastError();

    TextureEntry cached;
    bool isCached = false;
    {
        std::lock_guard<std::mutex> lock(textureMutex_);
        auto found = textureCache_.find(name);
        if (found != textureCache_.end()) {
            isCached = true;
            cached = found->second;
        }
    }

    // Re-reads the cache after a create or update: the texture now stored, or 0 if the name is
    // gone.
    auto takeEntry = [this, &name]() -> GpuTextureObject {
        std::lock_guard<std::mutex> lock(textureMutex_);
        auto found = textureCache_.find(name);
        return found != textureCache_.end() ? found->second.texture : 0;
    };

    // Rebuild when the name is not cached, or when device memory arrives for an array copy.
    // Without zero-copy such an input is rebuilt through createTexture on every render.
    if (!isCached || (device && !cached.linear)) {
        if (createTexture(name, width, height, pixels, pitchBytes)) {
            VLOG_DEBUG("Created texture for: %s", name.c_str());
            return takeEntry();
        }
        VLOG_ERROR("Failed to create texture for: %s", name.c_str());
        return 0;
    }

    // A new pointer or size means the old entry no longer describes the image, so it is rebuilt.
    // Matte textures skip these log lines.
    const bool pointerChanged = cached.sourcePointer != pixels;
    if (pointerChanged || cached.width != width || cached.height != height) {
        if (pointerChanged && !isMatte) {
            VLOG_DEBUG("⚠️  Source pointer changed for '%s' (Resolve buffer reuse detected!)",
                       name.c_str());
        }
        if (!createTexture(name, width, height, pixels, pitchBytes)) return 0;
        if (!isMatte) VLOG_DEBUG("Recreated texture for dimension change: %s", name.c_str());
        return takeEntry();
    }
    // Same pointer and size: update in place. A failed array update returns 0, while a failed view
    // update falls back to a full create.
    if (updateTextureData(name, pixels, pitchBytes)) return takeEntry();
    if (!cached.linear) return 0;
    // The view could not take the new row pitch (one the texture unit refuses): copy instead.
    if (!createTexture(name, width, height, pixels, pitchBytes)) return 0;
    return takeEntry();
}

// Frees every cached entry's objects and the default textures under the lock. Bundled resources
// stay loaded. Failures are logged, and each handle is cleared regardless.
void TextureManager::cleanupTextures() {
    std::lock_guard<std::mutex> lock(textureMutex_);
    VLOG_DEBUG("cleanupTextures: %d cached", static_cast<int>(textureCache_.size()));
    for (auto& item : textureCache_) {
        TextureEntry& entry = item.second;
        if (entry.platform != "cuda") continue;
        if (entry.texture) {
            const GpuError error = gpu_.destroyTextureObject(entry.texture);
            if (error != GpuErr::Success) {
                gpu_.getLastError();
                VLOG_ERROR("cudaDestroyTextureObject failed: %s", gpu_.getErrorString(error));
            }
            entry.texture = 0;
        }
        releaseHostView(entry);
        if (entry.linear) {
            VLOG_DEBUG("No cudaArray to free for '%s' (zero-copy linear texture)", item.first.c_str());
        } else if (entry.array) {
            const GpuError error = gpu_.freeArray(entry.array);
            if (error != GpuErr::Success) {
                gpu_.getLastError();
                VLOG_ERROR("cudaFreeArray failed: %s", gpu_.getErrorString(error));
            }
            entry.array = nullptr;
            VLOG_DEBUG("Freed cudaArray for '%s'", item.first.c_str());
        }
    }
    textureCache_.clear();
    // Resetting the flag lets createDefaultTextures make them again on the next render.
    if (defaultTexturesCreated_ && black_.platform == "cuda") {
        for (TextureEntry* entry : {&black_, &white_, &transparent_}) {
            if (entry->texture) gpu_.destroyTextureObject(entry->texture);
            if (entry->array) gpu_.freeArray(entry->array);
            *entry = TextureEntry();
        }
        defaultTexturesCreated_ = false;
    }
}

// Builds a 1x1 array texture holding one RGBA float colour (four floats, 16 bytes). On success the
// caller owns both the returned texture and *outArray; on failure both are 0 or null.
GpuTextureObject TextureManager::orbaltCreate1x1Texture(const float rgba[4], GpuArray* outArray) {
    *outArray = nullptr;
    GpuArray array = nullptr;
    GpuError error = mallocFloat4Array(gpu_, &array, 1, 1, GpuArrayDefault);
    if (error != GpuErr::Success) {
        gpu_.getLastError();
        VLOG_ERROR("orbaltCreate1x1Texture: cudaMallocArray failed: %s", gpu_.getErrorString(error));
        return 0;
    }
    error = gpu_.memcpy2DToArray(array, 0, 0, rgba, 16, 16, 1, GpuMemcpyHostToDevice);
    if (error != GpuErr::Success) {
        gpu_.getLastError();
        VLOG_ERROR("orbaltCreate1x1Texture: cudaMemcpy2DToArray failed: %s", gpu_.getErrorString(error));
        gpu_.freeArray(array);
        return 0;
    }
    GpuTextureObject texture = 0;
    error = createArrayTexture(gpu_, array, &texture);
    if (error != GpuErr::Success) {
        gpu_.getLastError();
        VLOG_ERROR("orbaltCreate1x1Texture: cudaCreateTextureObject failed: %s", gpu_.getErrorString(error));
        gpu_.freeArray(array);
        return 0;
    }
    *outArray = array;
    return texture;
}

// width and height only appear in the log: the textures are always 1x1. The flag is checked under
// the lock, the lock is released while creating, and it is taken again to publish all three at
// once. On a failure the ones already made are destroyed.
bool TextureManager::createDefaultTextures(int width, int height) {
    {
        std::lock_guard<std::mutex> lock(textureMutex_);
        if (defaultTexturesCreated_) return true;
    }
    VLOG_DEBUG("Creating default textures (%dx%d)", width, height);
    // Opaque black, opaque white and transparent black, in the order getDefaultTexture maps to
    // NoInputBlack, NoInputWhite and NoInputTransparent.
    static const float colours[3][4] = {{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}};
    TextureEntry made[3];
    for (int i = 0; i < 3; ++i) {
        made[i].texture = orbaltCreate1x1Texture(colours[i], &made[i].array);
        made[i].width = made[i].height = 1;
        if (!made[i].texture) {
            for (int j = 0; j < i; ++j) {
                gpu_.destroyTextureObject(made[j].texture);
                gpu_.freeArray(made[j].array);
            }
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(textureMutex_);
        black_ = made[0];
        white_ = made[1];
        transparent_ = made[2];
        defaultTexturesCreated_ = true;
    }
    VLOG_DEBUG("Created default textures (black, white, transparent)");
    return true;
}

bool TextureManager::defaultTexturesCreated() const {
    std::lock_guard<std::mutex> lock(textureMutex_);
    return defaultTexturesCreated_;
}

// Returns 0 before creation and for any mode other than the three NoInput values.
GpuTextureObject TextureManager::getDefaultTexture(int mode) const {
    std::lock_guard<std::mutex> lock(textureMutex_);
    if (!defaultTexturesCreated_) {
        VLOG_ERROR("Default textures not created yet");
        return 0;
    }
    switch (mode) {
        case NoInputBlack:
            return black_.texture;
        case NoInputWhite:
            return white_.texture;
        case NoInputTransparent:
            return transparent_.texture;
        default:
            return 0;
    }
}

// Loads at most once. Resources that are missing or fail on the GPU are logged and skipped, yet
// the call still returns true and marks everything loaded, so nothing is retried until
// releaseBundledResources resets the flag.
bool TextureManager::loadBundledResources(GpuStream,
                                          const std::vector<ResourceTextureDefinition>& definitions) {
    VLOG_DEBUG("[loadBundledResources] ENTRY");
    if (resourcesLoaded_) {
        VLOG_DEBUG("[loadBundledResources] Already loaded, returning true");
        return true;
    }
    VLOG_DEBUG("[loadBundledResources] Getting resource definitions from XML");
    VLOG_DEBUG("[loadBundledResources] Got %zu resource definitions", definitions.size());
    if (definitions.empty()) {
        VLOG_DEBUG("No bundled resources to load");
    } else {
        VLOG_INFO("Loading %zu bundled resources...", definitions.size());
        std::size_t loaded = 0;
        for (const ResourceTextureDefinition& definition : definitions) {
            VLOG_DEBUG("[loadBundledResources] Processing resource: name='%s', file='%s'",
                       definition.name.c_str(), definition.file.c_str());
            // The lookup key is the file name without its last extension: "noise.png" gives
            // "noise", "a.b.png" gives "a.b", and a name without a dot is used whole.
            const std::size_t dot = definition.file.rfind('.');
            const std::string key =
                dot == std::string::npos ? definition.file : definition.file.substr(0, dot);
            VLOG_DEBUG("[loadBundledResources] Lookup key='%s'", key.c_str());
            VLOG_DEBUG("[loadBundledResources] Calling findEmbeddedResource");
            const EmbeddedResource* embedded = findEmbeddedResource(key);
            VLOG_DEBUG("[loadBundledResources] findEmbeddedResource returned %p",
                       static_cast<const void*>(embedded));
            if (!embedded || !embedded->texels || embedded->width <= 0 || embedded->height <= 0) {
                VLOG_ERROR("Bundled resource '%s' (file: %s, lookup: %s) not found in embedded data",
                           definition.name.c_str(), definition.file.c_str(), key.c_str());
                continue;
            }
            LoadedResource resource;
            resource.name = definition.name;
            resource.width = embedded->width;
            resource.height = embedded->height;
            resource.channels = definition.channels;
            resource.samplerMode = samplerCode(definition.sampler);
            resource.wrapMode = wrapCode(definition.wrap);
            // A float4 array is allocated whatever the declared channel count; channels is only
            // passed on in the resource record.
            if (mallocFloat4Array(gpu_, &resource.array, resource.width, resource.height, GpuArrayDefault) !=
                GpuErr::Success) {
                gpu_.getLastError();
                VLOG_ERROR("Bundled resource '%s': cudaMallocArray failed", definition.name.c_str());
                continue;
            }
            const std::size_t rowBytes = static_cast<std::size_t>(resource.width) * kBytesPerPixel;
            GpuTextureDesc desc = gpuStandardTextureDesc();
            // wrapMode 0 clamps, 1 wraps and 2 mirrors, on both axes; samplerMode 1 samples the
            // nearest texel and 0 filters linearly.
            const GpuAddressMode address = resource.wrapMode == 0   ? GpuAddressModeClamp
                                           : resource.wrapMode == 1 ? GpuAddressModeWrap
                                                                    : GpuAddressModeMirror;
            desc.addressMode[0] = desc.addressMode[1] = address;
            desc.filterMode = resource.samplerMode == 1 ? GpuFilterModePoint : GpuFilterModeLinear;
            GpuResourceDesc view;
            view.type = GpuResourceTypeArray;
            view.array = resource.array;
            // The embedded texels are packed, so source pitch and row width are the same number of
            // bytes.
            if (gpu_.memcpy2DToArray(resource.array, 0, 0, embedded->texels, rowBytes, rowBytes,
                                     static_cast<std::size_t>(resource.height),
                                     GpuMemcpyHostToDevice) != GpuErr::Success ||
                gpu_.createTextureObject(&resource.texture, view, desc) != GpuErr::Success) {
                gpu_.getLastError();
                VLOG_ERROR("Bundled resource '%s': texture creation failed", definition.name.c_str());
                gpu_.freeArray(resource.array);
                continue;
            }
            resources_.push_back(resource);
            ++loaded;
        }
        VLOG_INFO("Loaded %zu/%zu bundled resources successfully", loaded, definitions.size());
    }
    resourcesLoaded_ = true;
    return true;
}

// The record is zeroed, then filled in load order up to MAX_BUNDLED_RESOURCES slots, with
// resourceCount set to the slots filled. Any excess is left out and logged. Each slot's name field
// holds the address of the resource name's characters as an integer.
void TextureManager::populateBundledResources(BundledResources& record) const {
    std::memset(&record, 0, sizeof record);
    int count = 0;
    for (const LoadedResource& resource : resources_) {
        if (count >= MAX_BUNDLED_RESOURCES) break;
        ResourceSlot& slot = record.resources[count++];
        slot.textureObject = resource.texture;
        slot.name = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(resource.name.c_str()));
        slot.width = resource.width;
        slot.height = resource.height;
        slot.channels = resource.channels;
        slot.samplerMode = resource.samplerMode;
        slot.wrapMode = resource.wrapMode;
        VLOG_DEBUG("Populating bundled resource '%s': samplerMode=%d, wrapMode=%d", resource.name.c_str(),
                   resource.samplerMode, resource.wrapMode);
    }
    record.resourceCount = count;
    if (resources_.size() > static_cast<std::size_t>(MAX_BUNDLED_RESOURCES)) {
        VLOG_ERROR("WARNING: %zu bundled resources exceed MAX_BUNDLED_RESOURCES (%d), truncated",
                   resources_.size(), MAX_BUNDLED_RESOURCES);
    }
}

// Clearing the loaded flag makes the next loadBundledResources load everything again.
void TextureManager::releaseBundledResources() {
    if (!resources_.empty()) VLOG_DEBUG("Freeing %zu bundled resources", resources_.size());
    for (LoadedResource& resource : resources_) {
        if (resource.texture) gpu_.destroyTextureObject(resource.texture);
        if (resource.array) gpu_.freeArray(resource.array);
    }
    resources_.clear();
    resourcesLoaded_ = false;
}

// Hands back a copy, so the caller reads the entry without holding the lock; a null pointer only
// tests whether the name is cached.
bool TextureManager::findEntry(const std::string& name, TextureEntry* entry) const {
    std::lock_guard<std::mutex> lock(textureMutex_);
    auto found = textureCache_.find(name);
    if (found == textureCache_.end()) return false;
    if (entry) *entry = found->second;
    return true;
}

// Counts named cache entries only; the default textures and bundled resources are not included.
std::size_t TextureManager::cachedCount() const {
    std::lock_guard<std::mutex> lock(textureMutex_);
    return textureCache_.size();
}
