#include "map/shorelines.h"

#include <dlfcn.h>
#include <netcdf.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace map {
namespace {

// libnetcdf brings some fifty libraries with it (HDF5, curl, TLS, Kerberos): linked in,
// they would cost every run of a program that may draw a map several milliseconds of
// loading before main. So it is loaded only when a shoreline file is read.
struct NetCdf {
    decltype(&::nc_open) open = nullptr;
    decltype(&::nc_close) close = nullptr;
    decltype(&::nc_strerror) strerror = nullptr;
    decltype(&::nc_inq_varid) inq_varid = nullptr;
    decltype(&::nc_inq_varndims) inq_varndims = nullptr;
    decltype(&::nc_inq_vardimid) inq_vardimid = nullptr;
    decltype(&::nc_inq_dimlen) inq_dimlen = nullptr;
    decltype(&::nc_get_var_int) get_var_int = nullptr;
    std::string error;  // why it could not be loaded
};

const NetCdf& netcdf() {
    static const NetCdf nc = [] {
        NetCdf n;
        void* lib = nullptr;
        for (const char* name : {MAP_NETCDF_LIBRARY, "libnetcdf.so"})
            if ((lib = dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
        if (!lib) {
            const char* why = dlerror();
            n.error = std::string("cannot load the netCDF library: ") + (why ? why : MAP_NETCDF_LIBRARY);
            return n;
        }
        auto take = [&](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
            if (!f && n.error.empty()) n.error = std::string("the netCDF library has no ") + name;
        };
        take(n.open, "nc_open");
        take(n.close, "nc_close");
        take(n.strerror, "nc_strerror");
        take(n.inq_varid, "nc_inq_varid");
        take(n.inq_varndims, "nc_inq_varndims");
        take(n.inq_vardimid, "nc_inq_vardimid");
        take(n.inq_dimlen, "nc_inq_dimlen");
        take(n.get_var_int, "nc_get_var_int");
        return n;
    }();
    return nc;
}

class NcFile {
  public:
    explicit NcFile(const std::string& path) : nc_(netcdf()) {
        if (nc_.error.empty()) status_ = nc_.open(path.c_str(), NC_NOWRITE, &id_);
    }
    ~NcFile() {
        if (open()) nc_.close(id_);
    }
    NcFile(const NcFile&) = delete;
    NcFile& operator=(const NcFile&) = delete;
    bool open() const { return nc_.error.empty() && status_ == NC_NOERR; }
    const char* why() const { return nc_.error.empty() ? nc_.strerror(status_) : nc_.error.c_str(); }

    // A whole variable as ints (shorts and bytes widened); false if missing.
    bool ints(const char* name, std::vector<int>& out, std::string& missing) {
        int var;
        int ndims;
        int dims[NC_MAX_VAR_DIMS];
        if (nc_.inq_varid(id_, name, &var) != NC_NOERR || nc_.inq_varndims(id_, var, &ndims) != NC_NOERR ||
            nc_.inq_vardimid(id_, var, dims) != NC_NOERR) {
            missing = name;
            return false;
        }
        size_t n = 1;
        for (int d = 0; d < ndims; ++d) {
            size_t len;
            nc_.inq_dimlen(id_, dims[d], &len);
            n *= len;
        }
        out.assign(n, 0);
        if (n > 0 && nc_.get_var_int(id_, var, out.data()) != NC_NOERR) {
            missing = name;
            return false;
        }
        return true;
    }

  private:
    const NetCdf& nc_;
    int id_ = -1;
    int status_ = NC_NOERR;
};

struct Bins {
    int bin_minutes = 0, nx = 0;
    std::vector<int> first_segment, segments, first_point, dlon, dlat;
};

bool read_bins(NcFile& f, Bins& b, std::string& error) {
    std::vector<int> size, nx;
    std::string missing;
    if (!f.ints("Bin_size_in_minutes", size, missing) || !f.ints("N_bins_in_360_longitude_range", nx, missing) ||
        !f.ints("Id_of_first_segment_in_a_bin", b.first_segment, missing) ||
        !f.ints("N_segments_in_a_bin", b.segments, missing) ||
        !f.ints("Id_of_first_point_in_a_segment", b.first_point, missing) ||
        !f.ints("Relative_longitude_from_SW_corner_of_bin", b.dlon, missing) ||
        !f.ints("Relative_latitude_from_SW_corner_of_bin", b.dlat, missing) || size.size() != 1 ||
        nx.size() != 1 || size[0] <= 0 || nx[0] <= 0 || b.segments.size() != b.first_segment.size() ||
        b.dlon.size() != b.dlat.size()) {
        error = "not a binned shoreline file (" + (missing.empty() ? "its sizes" : missing) + ")";
        return false;
    }
    b.bin_minutes = size[0];
    b.nx = nx[0];
    return true;
}

// The points of bins' segments; `count` and `level` give each segment's length and level.
bool segments(const Bins& b, const std::vector<int>& count, const std::vector<int>& level, int max_level,
              std::vector<Polyline>& out, std::string& error) {
    const double bin_deg = b.bin_minutes / 60.0;
    const size_t nseg = b.first_point.size();
    for (size_t bin = 0; bin < b.first_segment.size(); ++bin) {
        const double west = static_cast<double>(bin % static_cast<size_t>(b.nx)) * bin_deg;
        const double south = 90.0 - static_cast<double>(bin / static_cast<size_t>(b.nx) + 1) * bin_deg;
        for (int k = 0; k < b.segments[bin]; ++k) {
            const size_t s = static_cast<size_t>(b.first_segment[bin]) + static_cast<size_t>(k);
            if (s >= nseg) {
                error = "a bin's segment past the file's segments";
                return false;
            }
            if (level[s] > max_level) continue;
            const size_t p0 = static_cast<size_t>(b.first_point[s]);
            const size_t n = static_cast<size_t>(count[s]);
            if (p0 + n > b.dlon.size()) {
                error = "a segment's points past the file's points";
                return false;
            }
            Polyline line;
            line.reserve(n);
            for (size_t i = p0; i < p0 + n; ++i) {
                // Stored as unsigned 16-bit, read by netCDF as signed shorts.
                const double u = static_cast<uint16_t>(b.dlon[i]) / BinnedLayout::kUnits;
                const double v = static_cast<uint16_t>(b.dlat[i]) / BinnedLayout::kUnits;
                double lon = west + u * bin_deg;
                if (lon > 180) lon -= 360;
                line.push_back({south + v * bin_deg, lon});
            }
            if (line.size() > 1) out.push_back(std::move(line));
        }
    }
    return true;
}

}  // namespace

bool read_shorelines(const std::string& path, int max_level, std::vector<Polyline>& out, std::string& error) {
    NcFile f(path);
    if (!f.open()) {
        error = path + ": " + f.why();
        return false;
    }
    Bins b;
    std::vector<int> info;
    std::string missing;
    if (!read_bins(f, b, error)) {
        error = path + ": " + error;
        return false;
    }
    if (!f.ints("Embedded_npts_levels_exit_entry_for_a_segment", info, missing)) {
        error = path + ": not a binned shoreline file (" + missing + ")";
        return false;
    }
    if (info.size() != b.first_point.size()) {
        error = path + ": segment tables of different lengths";
        return false;
    }
    // Each segment's number of points, level, and the bin sides it leaves and enters by,
    // packed in one word: points above bit 9, the level in bits 6..8.
    std::vector<int> count(info.size()), level(info.size());
    for (size_t s = 0; s < info.size(); ++s) {
        count[s] = static_cast<int>(static_cast<uint32_t>(info[s]) >> 9);
        level[s] = (info[s] >> 6) & 7;
    }
    if (!segments(b, count, level, max_level, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool read_borders(const std::string& path, int max_level, std::vector<Polyline>& out, std::string& error) {
    NcFile f(path);
    if (!f.open()) {
        error = path + ": " + f.why();
        return false;
    }
    Bins b;
    std::vector<int> count, level;
    std::string missing;
    if (!read_bins(f, b, error) || !f.ints("N_points_for_a_segment", count, missing) ||
        !f.ints("Hierarchial_level_of_a_segment", level, missing) || count.size() != b.first_point.size() ||
        level.size() != count.size()) {
        error = path + ": " + (error.empty() ? "not a binned border file (" + missing + ")" : error);
        return false;
    }
    if (!segments(b, count, level, max_level, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace map
