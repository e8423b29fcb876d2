#pragma once
// The sound recipe groups the dispatch consults: four family synthesizers, each owning the
// sounds of several effects, and the five recipes the dispatch carries itself.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace bw {

// A family fills `out` for an id of its own; for any other id it leaves `out` empty without
// drawing from the state or allocating. Ids whose recipe is not built yet are declined too.
void synth_tv_mower_portal_confetti(std::optional<std::vector<double>>& out, std::string_view id,
                                    uint64_t& state);
void synth_ascii_prism_sticker(std::optional<std::vector<double>>& out, std::string_view id,
                               uint64_t& state);
void synth_scan_flux_shield_dust_chroma(std::optional<std::vector<double>>& out,
                                        std::string_view id, uint64_t& state);
void synth_abyss_spectrum_collage_bloom(std::optional<std::vector<double>>& out,
                                        std::string_view id, uint64_t& state);

// Recipes of the dispatch itself: interface sounds rendered before the families, and two
// selectable sounds rendered once all families declined.
std::vector<double> synth_dice_roll(uint64_t& state);
std::vector<double> synth_theater_ticket_eject(uint64_t& state);
std::vector<double> synth_theater_ticket_return(uint64_t& state);
std::vector<double> synth_celestial_horizon(uint64_t& state);
std::vector<double> synth_clear_ripple(uint64_t& state);

// One row of a family's id table; a null recipe marks an id the family owns but cannot render
// yet.
using SoundRecipe = std::vector<double> (*)(uint64_t& state);
struct FamilyRecipe {
  std::string_view id;
  SoundRecipe recipe;
};

// Runs the recipe of `id` from the table, or leaves `out` untouched.
inline void run_family(std::span<const FamilyRecipe> table, std::optional<std::vector<double>>& out,
                       std::string_view id, uint64_t& state) {
  for (const FamilyRecipe& row : table) {
    if (row.id != id) continue;
    if (row.recipe != nullptr) out = row.recipe(state);
    return;
  }
}

}  // namespace bw
