// A generated line: its stations, alignment (curves, gradients), structures
// along it, and the camera train's run, from which both the cab video and the
// [SpeedUnit] calibration come.
#pragma once

#include <string>
#include <vector>

namespace varnok {

struct StationDef {
  std::string name;  // Japanese name on the boards and in the route files
  std::string kana;  // reading, for the boards and the announcements
  std::string roman;
  double plannedM = 0.0;  // planned stop position along the line
  int platformSide = -1;  // -1 left of the camera track, +1 right
  // Filled by the camera run:
  int stopFrame = 0;
  double stopM = 0.0;
};

struct Range {
  double a, b;  // metres along the line
};

struct CurveDef {
  double a, b;       // start and end of the curve body
  double curvature;  // 1 / radius, positive to the right
};

struct GradeDef {
  double a;       // start of the gradient
  double permil;  // from a until the next entry
};

struct SpeedZone {
  double a, b;
  double kmh;  // the camera train keeps to this through the zone
};

struct SpeedUnitRow {
  int startFrame, endFrame;
  double startSpeed, endSpeed;  // km/h, as written (two decimals)
};

struct LineDef {
  std::string id;  // "main", "branch"
  std::string name, kana;
  std::string videoName;  // file name without extension, inside the movie folder
  bool doubleTrack = true;
  double cruiseKmh = 90.0;
  std::vector<StationDef> stations;  // in running order
  std::vector<CurveDef> curves;
  std::vector<GradeDef> grades;
  std::vector<Range> tunnels, bridges;
  std::vector<double> crossings, switches;
  std::vector<SpeedZone> zones;
  int townDensity = 50;  // percent chance of buildings rather than trees near stations
};

// The line with its camera run worked out.
class Line {
 public:
  Line(LineDef def, int fps);

  const LineDef& def() const { return def_; }
  int fps() const { return fps_; }
  int frameCount() const { return static_cast<int>(cm_.size()); }
  // Distance of the camera at a video frame, as the program computes it from
  // the [SpeedUnit] rows (centimetres, halves to even).
  long long FrameCm(int frame) const { return cm_.at(frame); }
  double FrameM(int frame) const { return FrameCm(frame) / 100.0; }
  double FrameKmh(int frame) const;
  // First frame at which the camera has reached the given distance.
  int FrameAtM(double m) const;
  const std::vector<SpeedUnitRow>& speedUnits() const { return rows_; }
  int movieStopFrame() const { return movieStop_; }
  double lengthM() const { return lengthM_; }

  // Alignment at a distance along the line.
  struct Pose {
    double x, y, z;  // metres; x east, y north, z up
    double heading;  // radians
  };
  Pose At(double m) const;
  double GradePermil(double m) const;
  bool InTunnel(double m) const;
  bool OnBridge(double m) const;

 private:
  void PlanRun();
  void BuildAlignment();
  double CurvatureAt(double m) const;

  LineDef def_;
  int fps_;
  std::vector<SpeedUnitRow> rows_;
  std::vector<long long> cm_;
  int movieStop_ = 0;
  double lengthM_ = 0;
  static constexpr double kStep = 0.5;
  std::vector<Pose> poses_;
};

// The two demo lines; scale shortens every distance for the small profile.
LineDef MainLineDef(double scale);
LineDef BranchLineDef(double scale);

}  // namespace varnok
