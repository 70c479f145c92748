#pragma once
// Lets a coroutine notice that the object it belongs to is gone: the database and the
// network resume waiting coroutines even after their owners were destroyed. The owner
// holds a Lifetime as its last member; a coroutine takes a Watch before its first wait
// and asks it after every wait.
//
//     const Lifetime::Watch alive = _lifetime.watch();
//     co_await _db.insert(values);
//     alive.check();  // throws "NotesRepository was destroyed while waiting"

#include <memory>

namespace ketravo {

class Lifetime
{
public:
    class Watch
    {
    public:
        explicit operator bool() const { return *_alive; }
        // Throws std::runtime_error naming the owner when it is gone.
        void check() const;

    private:
        friend class Lifetime;
        Watch(std::shared_ptr<const bool> alive, const char* owner)
            : _alive(std::move(alive))
            , _owner(owner)
        {}

        std::shared_ptr<const bool> _alive;
        const char* _owner;
    };

    // `owner` names the object in the error, and must outlive every Watch (a literal).
    explicit Lifetime(const char* owner)
        : _owner(owner)
    {}
    ~Lifetime() { *_alive = false; }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    Watch watch() const { return Watch(_alive, _owner); }

private:
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    const char* _owner;
};

} // namespace ketravo
