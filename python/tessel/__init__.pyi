# Type stub of the tessel package, for editors and type checkers: every
# public name of `import tessel`, with the signatures of the functions in
# tessel/_api.py, tessel/las.py and tessel/estimator.py.
import os
from typing import Any, Callable, Dict, List, Literal, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

_ArrayLike = npt.ArrayLike
_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_Progress = Union[None, bool, Callable[[int, int], Any]]
_Array = npt.NDArray[np.float64]

class TesselError(RuntimeError):
    code: int
    cls: str
    function: str
    message: str

class TesselMemoryError(TesselError, MemoryError): ...
class TesselWarning(UserWarning): ...

class Prediction:
    P: _Array
    S: _Array
    C: _Array
    accuracy: Optional[float]
    spread: Optional[float]
    correlation: Optional[float]
    sigma: float
    trend: Optional[str]
    STD: Optional[_Array]
    COVERAGE: Optional[_Array]
    EXTRAPOLATED: Optional[_Array]
    def __init__(self, P: _Array, S: _Array, C: _Array, accuracy: Optional[float],
                 spread: Optional[float], correlation: Optional[float], sigma: float,
                 trend: Optional[str] = ..., STD: Optional[_Array] = ...,
                 COVERAGE: Optional[_Array] = ..., EXTRAPOLATED: Optional[_Array] = ...) -> None: ...

class WidthSearch:
    sigma: float
    rms: float
    coverage: float
    rows: int
    at_edge: bool
    curve_sigma: _Array
    curve_rms: _Array
    curve_coverage: _Array
    def __init__(self, sigma: float, rms: float, coverage: float, rows: int, at_edge: bool,
                 curve_sigma: _Array, curve_rms: _Array, curve_coverage: _Array) -> None: ...

def predict(X: _ArrayLike, Y: _ArrayLike, T: _ArrayLike, sigma: Union[float, Literal["auto"]], *,
            normalized: bool = ..., threshold: Optional[float] = ...,
            E: Optional[_ArrayLike] = ..., threads: Optional[int] = ...,
            progress: _Progress = ..., trend: Literal["none", "linear", "auto"] = ...,
            coverage: bool = ...) -> Prediction: ...
def choose_sigma(X: _ArrayLike, Y: _ArrayLike, *, folds: int = ..., low: float = ...,
                 high: float = ..., grid: int = ..., refine: int = ...,
                 threads: Optional[int] = ..., progress: _Progress = ...) -> WidthSearch: ...
def density(base: _ArrayLike, probe: _ArrayLike, sigma: float, *, pca: bool = ...,
            relative: bool = ..., threads: Optional[int] = ...,
            progress: _Progress = ...) -> _Array: ...
def read_well(prefix: _Path, *, progress: _Progress = ...) -> Tuple[_Array, List[str]]: ...
def read_matrix(path: _Path, m: int, n: int, *, progress: _Progress = ...) -> _Array: ...
def eig(A: _ArrayLike) -> Tuple[_Array, _Array, _Array]: ...
def pca(X: _ArrayLike) -> Tuple[_Array, _Array, _Array]: ...

class Well:
    data: _Array
    names: List[str]
    units: List[str]
    header: Dict[str, Any]
    null: Optional[float]
    encoding: str
    families: List[Optional[str]]
    def __init__(self, data: _ArrayLike, names: Sequence[str],
                 units: Optional[Sequence[str]] = ..., header: Optional[Dict[str, Any]] = ...,
                 null: Optional[float] = ..., encoding: str = ...,
                 families: Optional[List[Optional[str]]] = ...) -> None: ...
    def __getitem__(self, name: str) -> _Array: ...

def read_las(path: _Path) -> Any: ...  # pandas.DataFrame when pandas is installed, else Well
def write_las(well: Any, path: _Path) -> None: ...

class GRNNDetails:
    prediction: _Array
    closeness: _Array
    support: _Array
    coverage: _Array

class GRNNRegressor:
    sigma: Union[float, Literal["auto"]]
    normalized: bool
    threshold: Optional[float]
    threads: Optional[int]
    folds: int
    trend: Literal["none", "linear", "auto"]
    sigma_: float
    trend_: Literal["none", "linear"]
    n_features_in_: int
    feature_names_in_: npt.NDArray[np.object_]
    def __init__(self, sigma: Union[float, Literal["auto"]] = ..., *, normalized: bool = ...,
                 threshold: Optional[float] = ..., threads: Optional[int] = ...,
                 folds: int = ..., trend: Literal["none", "linear", "auto"] = ...) -> None: ...
    def fit(self, X: _ArrayLike, y: _ArrayLike) -> "GRNNRegressor": ...
    def predict(self, X: _ArrayLike, return_std: bool = ...) -> Any: ...
    def score(self, X: _ArrayLike, y: _ArrayLike,
              sample_weight: Optional[_ArrayLike] = ...) -> float: ...
    def details(self, X: _ArrayLike) -> GRNNDetails: ...
    def get_params(self, deep: bool = ...) -> Dict[str, Any]: ...
    def set_params(self, **params: Any) -> "GRNNRegressor": ...
